# Thin wrapper over CMake. `make test` is what CI runs.
BUILD      ?= build
# The build folder as one shell word, whatever its path holds: its text as
# given (make would read a '$' in it as a variable), in single quotes, and
# each quote it holds as '\''.
BUILD_WORD  = '$(subst ','\'',$(value BUILD))'
JOBS       ?= $(shell nproc)
# Twice the cores: most of the app's and the desktop's tests wait on the
# programs they start and on their deadlines rather than compute, and run
# beside others in that time.
TEST_JOBS  ?= $(shell echo $$(( $(JOBS) * 2 )))
CMAKE_ARGS ?=

.PHONY: all bootstrap configure build test run bench sanitize tsan fuzz screenshots format clean

all: build

bootstrap:
	@./scripts/bootstrap

# The benchmarks are built beside the tests, so that one that no longer builds
# or runs fails here; named on the command line so that build folders made
# before they were set on by default take them too.
configure: bootstrap
	@cmake -S . -B $(BUILD_WORD) -G Ninja -DNORVANE_WERROR=ON -DNORVANE_BUILD_BENCH=ON $(CMAKE_ARGS) >/dev/null

build: configure
	@cmake --build $(BUILD_WORD) -j $(JOBS)

test: build
	@cd $(BUILD_WORD) && ctest --output-on-failure --no-tests=error -j $(TEST_JOBS) --timeout 300

run: build
	@./scripts/run $(BUILD_WORD)

bench: bootstrap
	@cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DNORVANE_BUILD_TESTS=OFF -DNORVANE_BUILD_BENCH=ON >/dev/null
	@cmake --build build-bench -j $(JOBS)
	@./scripts/run-benchmarks build-bench

sanitize: bootstrap
	@cmake -S . -B build-asan -G Ninja -DNORVANE_WERROR=ON -DNORVANE_BUILD_BENCH=ON -DNORVANE_SANITIZE=address,undefined >/dev/null
	@cmake --build build-asan -j $(JOBS)
	@cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure --no-tests=error -j $(JOBS) --timeout 600

# Tests labelled qt are left out here: the distribution's Qt is not built
# with the thread sanitizer, so the races it reports inside Qt's own painting
# threads are against synchronisation it cannot see. They run under ASan.
tsan: bootstrap
	@cmake -S . -B build-tsan -G Ninja -DNORVANE_WERROR=ON -DNORVANE_BUILD_BENCH=ON -DNORVANE_SANITIZE=thread >/dev/null
	@cmake --build build-tsan -j $(JOBS)
	@cd build-tsan && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure --no-tests=error -j $(JOBS) --timeout 600 -LE qt

# Runs each libFuzzer program for FUZZ_SECONDS over the committed corpus;
# new inputs go to build-fuzz/corpus, never into the repository.
FUZZ_SECONDS ?= 60
FUZZ_TARGETS ?= cli_request_fuzz url_command_fuzz dock_plist_fuzz capability_string_fuzz ddc_reply_fuzz \
  config_file_fuzz config_backup_fuzz catalog_overlay_fuzz machine_description_fuzz \
  release_manifest_fuzz update_feed_fuzz
fuzz: bootstrap
	@CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DNORVANE_BUILD_TESTS=OFF -DNORVANE_BUILD_FUZZ=ON -DNORVANE_SANITIZE=address,undefined >/dev/null
	@cmake --build build-fuzz -j $(JOBS) --target $(FUZZ_TARGETS)
	@./scripts/run-fuzz build-fuzz $(FUZZ_SECONDS)

screenshots: build
	@./scripts/screenshots $(BUILD_WORD)

format:
	@git ls-files '*.cpp' '*.hpp' | xargs clang-format -i

clean:
	@rm -rf build build-bench build-asan build-tsan build-fuzz
