# The two commands of the README: `make demo` (builds only the library the Python package loads,
# then validates the examples through the package) and `make test` (builds everything, then runs
# every test suite, the Python package's included, through CTest in parallel).
BUILD_DIR ?= build
SAN_BUILD_DIR ?= build-sanitize
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
# Compiler-cache entries name paths relative to the checkout, so a fresh clone in another
# folder reuses what an earlier build cached.
export CCACHE_BASEDIR ?= $(CURDIR)

ifeq ($(CI),true)
  CMAKE_FLAGS += -DFW_WERROR=ON
endif

.PHONY: setup configure build demo test test-sanitize refdata clean

setup:
	@scripts/setup

configure: setup
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

demo: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target formwork
	@scripts/demo $(BUILD_DIR)

test: build
	@cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

test-sanitize: setup
	@cmake -S . -B $(SAN_BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DFW_SANITIZE=ON -DFW_BUILD_BENCH=OFF $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(SAN_BUILD_DIR) -j $(JOBS)
	@cd $(SAN_BUILD_DIR) && ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions=$(CURDIR)/scripts/sanitizer-leaks.supp UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS)

# Regenerates the reference documents of data-source/data owned by tools/refdata, from
# ../shared/data, the botocore models and the pinned npm package (see tools/refdata/SOURCES.md).
# The schema-derived documents are compiled by the library's own schema compiler.
refdata: configure
	@python3 tools/refdata/generate.py --shared ../shared/data --out data-source/data
	@tools/refdata/schemas.sh ../shared/data $(BUILD_DIR)

clean:
	rm -rf $(BUILD_DIR) $(SAN_BUILD_DIR)
