// Severities: order, text forms, reading caller text and reading JSON documents.
#include <gtest/gtest.h>

#include "formwork/common/json.hpp"
#include "formwork/rules/severity.hpp"

namespace formwork::rules {
namespace {

// Pins the numbers 0 to 4 and the spelling of each form as well as the order, so a new, moved or
// renamed severity fails here until the table is brought up to date.
TEST(Severity, IsOrderedByValueAndKeepsItsTextForms) {
  // Comparing neighbours is enough, because the order of all five follows from these four steps.
  EXPECT_LT(Severity::Debug, Severity::Info);
  EXPECT_LT(Severity::Info, Severity::Warn);
  EXPECT_LT(Severity::Warn, Severity::Error);
  EXPECT_LT(Severity::Error, Severity::Fatal);
  struct Forms {
    Severity severity;
    int value;
    char letter;
    const char* name;
    const char* text;
    const char* document;
  };
  const Forms all[] = {
      {Severity::Debug, 0, 'D', "Debug", "debug", "DEBUG"},
      {Severity::Info, 1, 'I', "Info", "info", "INFO"},
      {Severity::Warn, 2, 'W', "Warn", "warn", "WARN"},
      {Severity::Error, 3, 'E', "Error", "error", "ERROR"},
      {Severity::Fatal, 4, 'F', "Fatal", "fatal", "FATAL"},
  };
  for (const auto& f : all) {
    EXPECT_EQ(static_cast<int>(f.severity), f.value);
    // The letter is read back into a severity, while the three longer forms below are first
    // produced from the severity and then two of them are read back.
    EXPECT_EQ(severity_from_letter(f.letter), f.severity);
    EXPECT_EQ(severity_name(f.severity), f.name);
    EXPECT_EQ(severity_text(f.severity), f.text);
    EXPECT_EQ(severity_document_form(f.severity), f.document);
    // Each text form reads back to the same severity.
    EXPECT_EQ(from_str(f.text).value(), f.severity);
    EXPECT_EQ(severity_from_document(f.document).value(), f.severity);
  }
  // A letter outside the table gives no value rather than some default severity.
  EXPECT_EQ(severity_from_letter('x'), std::nullopt);
}

// Caller text is matched without regard to letter case but is neither trimmed nor shortened:
// "wArN" reads as Warn, while " warn" and "err" are refused.
TEST(SeverityFromStr, ReadsAnyLetterCaseAndQuotesBadTextAsGiven) {
  const std::pair<const char*, Severity> good[] = {
      {"Warn", Severity::Warn},   {"WARN", Severity::Warn},   {"wArN", Severity::Warn},
      {"debug", Severity::Debug}, {"Fatal", Severity::Fatal}, {"ERROR", Severity::Error},
      {"info", Severity::Info},
  };
  for (const auto& [text, severity] : good) {
    const auto result = from_str(text);
    // The assertion ends the test at a failed result, so value() is not reached without a value.
    ASSERT_TRUE(result.ok()) << text;
    EXPECT_EQ(result.value(), severity) << text;
  }
  for (const char* bad : {"warning", "", " warn", "warn ", "err", "Wärn", "critical"}) {
    const auto result = from_str(bad);
    ASSERT_FALSE(result.ok()) << bad;
    // The refused text is quoted unchanged, outer spaces included, and the choices run from fatal
    // down to debug, the reverse of the document reader's list.
    EXPECT_EQ(result.error(), std::string("Invalid severity '") + bad +
                                  "'; expected one of: fatal, error, warn, info, debug");
  }
}

TEST(SeverityFromDocument, AcceptsOnlyTheExactUpperCaseForms) {
  EXPECT_EQ(severity_from_json(Json("WARN")).value(), Severity::Warn);
  EXPECT_EQ(severity_from_json(Json("FATAL")).value(), Severity::Fatal);

  // Strings with the wrong spelling give an "unknown variant" message; values of another JSON type
  // give "invalid type", with the value shown for numbers and booleans but not for null, sequences
  // and maps.
  const std::pair<Json, const char*> bad[] = {
      {Json("warn"),
       "unknown variant `warn`, expected one of `DEBUG`, `INFO`, `WARN`, `ERROR`, `FATAL`"},
      {Json("Warn"),
       "unknown variant `Warn`, expected one of `DEBUG`, `INFO`, `WARN`, `ERROR`, `FATAL`"},
      {Json("WARNING"),
       "unknown variant `WARNING`, expected one of `DEBUG`, `INFO`, `WARN`, `ERROR`, `FATAL`"},
      {Json(""), "unknown variant ``, expected one of `DEBUG`, `INFO`, `WARN`, `ERROR`, `FATAL`"},
      {Json(3), "invalid type: integer `3`, expected variant identifier"},
      {Json(-1), "invalid type: integer `-1`, expected variant identifier"},
      {Json(2.5), "invalid type: floating point `2.5`, expected variant identifier"},
      {Json(true), "invalid type: boolean `true`, expected variant identifier"},
      {Json(nullptr), "invalid type: null, expected variant identifier"},
      {Json::array({"WARN"}), "invalid type: sequence, expected variant identifier"},
      {Json::object({{"WARN", 1}}), "invalid type: map, expected variant identifier"},
  };
  for (const auto& [value, message] : bad) {
    const auto result = severity_from_json(value);
    ASSERT_FALSE(result.ok()) << value.dump();
    EXPECT_EQ(result.error(), message);
  }
}

}  // namespace
}  // namespace formwork::rules
