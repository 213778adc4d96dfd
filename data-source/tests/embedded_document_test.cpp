#include <gtest/gtest.h>

#include "formwork/data_source/embedded_data.hpp"

TEST(EmbeddedDocumentBuild, Placeholder) { SUCCEED(); }
