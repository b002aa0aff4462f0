# The two commands of the README. Each does all of its own set-up.
# The configurations themselves live in CMakePresets.json (default, asan, tsan, fuzz, cli-only).
BUILD_DIR ?= build
ASAN_BUILD_DIR ?= build-asan
TSAN_BUILD_DIR ?= build-tsan
FUZZ_BUILD_DIR ?= build-fuzz
FUZZ_SECONDS ?= 60
CLI_ONLY_BUILD_DIR ?= build-cli-only
DEB_BUILD_DIR ?= build-deb
JOBS ?= $(shell nproc)
# CI turns warnings into errors.
WERROR := -DUFW_WARNINGS_AS_ERRORS=$(if $(CI),ON,OFF)

.PHONY: all deps configure build test test-asan test-tsan test-fuzz test-cli-only check-format check-tidy run install package clean

all: build

deps:
	bash scripts/install-deps

configure: deps
	cmake --preset default -B $(BUILD_DIR) $(WERROR)

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: build test-asan test-tsan test-fuzz test-cli-only
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS) --timeout 900

# Engine and core tests again under AddressSanitizer and UndefinedBehaviorSanitizer.
test-asan: deps
	cmake --preset asan -B $(ASAN_BUILD_DIR) $(WERROR)
	cmake --build $(ASAN_BUILD_DIR) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir $(ASAN_BUILD_DIR) --output-on-failure -j $(JOBS) -L unit --timeout 900

# Engine and core tests again under ThreadSanitizer: the read-ahead stage, the Trash
# worker and the job runner start threads of their own. GLib's slice allocator hands
# memory between threads where ThreadSanitizer cannot see it: plain malloc instead.
test-tsan: deps
	cmake --preset tsan -B $(TSAN_BUILD_DIR) $(WERROR)
	cmake --build $(TSAN_BUILD_DIR) -j $(JOBS)
	G_SLICE=always-malloc TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
	  ctest --test-dir $(TSAN_BUILD_DIR) --output-on-failure -j $(JOBS) -L unit --timeout 900

# libFuzzer targets (clang, ASan+UBSan), each run for a bounded time over its seed corpus.
test-fuzz: deps
	cmake --preset fuzz -B $(FUZZ_BUILD_DIR) $(WERROR) -DUFW_FUZZ_SECONDS=$(FUZZ_SECONDS)
	cmake --build $(FUZZ_BUILD_DIR) -j $(JOBS) --target ufw_fuzzers
	ctest --test-dir $(FUZZ_BUILD_DIR) -L fuzz --output-on-failure -j $(JOBS)

# The command line alone, as a server builds it: no Qt Widgets, Network or DBus, no GoogleTest.
test-cli-only: deps
	cmake --preset cli-only -B $(CLI_ONLY_BUILD_DIR) $(WERROR)
	cmake --build $(CLI_ONLY_BUILD_DIR) -j $(JOBS)
	bash tests/packaging/cli-only-build.sh $(CLI_ONLY_BUILD_DIR)

# Every tracked C and C++ file as .clang-format wants it.
check-format: deps
	git ls-files -z '*.c' '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror

# The checks of .clang-tidy over every translation unit of the default build.
check-tidy: configure
	bash scripts/run-clang-tidy $(BUILD_DIR) $(JOBS)

run: build
	bash scripts/run-example $(BUILD_DIR)

install: build
	cmake --install $(BUILD_DIR)

# The Debian packages as a distribution builds them (dpkg-buildflags, no update item):
# unfogwinder-cli_VERSION_ARCH.deb and unfogwinder_VERSION_ARCH.deb in build-deb/packages.
package: deps
	JOBS=$(JOBS) bash packaging/build-debs $(DEB_BUILD_DIR)

clean:
	rm -rf $(BUILD_DIR) $(ASAN_BUILD_DIR) $(TSAN_BUILD_DIR) $(FUZZ_BUILD_DIR) $(CLI_ONLY_BUILD_DIR) $(DEB_BUILD_DIR)
