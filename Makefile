# The front door: every target installs what it needs, configures and builds.
JOBS ?= $(shell nproc)

.PHONY: all deps build test test-tsan test-optimised test-windows windows lint bench run fuzz fuzz-smoke install deb clean

all: build

deps:
	@bash scripts/install-deps

build: deps
	cmake --preset dev
	cmake --build --preset dev -j $(JOBS)

# After the AddressSanitizer run, the tests of the code with threads under ThreadSanitizer, then
# every test built as the release is (optimised, hardened): what the sanitizers' builds hide, such
# as arithmetic the optimiser may reorder, shows there; then the Windows build's tests under Wine.
test: build fuzz-smoke
	ctest --preset dev -j $(JOBS)
	@$(MAKE) --no-print-directory test-tsan
	@$(MAKE) --no-print-directory test-optimised
	@$(MAKE) --no-print-directory test-windows

# Builds only the standings and board tests (and the programs they run) with ThreadSanitizer;
# the preset runs the tests labelled "threaded", which are theirs.
test-tsan: deps
	cmake --preset tsan
	cmake --build --preset tsan -j $(JOBS) --target threaded_tests
	ctest --preset tsan -j $(JOBS)

# The package's tests run once, in the dev run: they build the release tree's package.
test-optimised: deps
	cmake --preset optimised
	cmake --build --preset optimised -j $(JOBS)
	ctest --preset optimised -j $(JOBS)

# The Windows release, cross-built with mingw-w64: build/windows/Quelmar-<version>-win64.zip and
# the installer build/windows/Quelmar-<version>-win64-setup.exe.
windows: deps
	cmake --preset windows
	cmake --build --preset windows -j $(JOBS)

# The Windows build's tests under Wine, the release's zip and installer among them. Wine's server
# for the build tree's prefix stays while they run (cmake/wine-run) and is ended after them.
test-windows: windows
	ctest --preset windows -j $(JOBS); status=$$?; \
	  WINEPREFIX=$(CURDIR)/build/windows/wine-prefix wineserver -k 2>/dev/null; exit $$status

# clang-tidy (.clang-tidy) over every translation unit of the dev build but the generated ones
# and moc's, all under build/, and over the Windows build's code that the dev build does not
# compile (its own files, and the Windows branches of the standings and the web page), for
# mingw's target with its C++ library; then the formatting of every C++ file in the tree.
MINGW_GCC_DIR := /usr/lib/gcc/x86_64-w64-mingw32/12-posix/include/c++
WINDOWS_TIDY_ARGS := -extra-arg=--target=x86_64-w64-mingw32 -extra-arg=-Wno-unknown-warning-option \
  $(foreach d,$(MINGW_GCC_DIR) $(MINGW_GCC_DIR)/x86_64-w64-mingw32 $(MINGW_GCC_DIR)/backward,-extra-arg=-isystem$(d))
WINDOWS_TIDY_FILES := ^$(CURDIR)/(?!build/)(standings/|follow/|report/|system/|web/|.*windows[^/]*\.cpp$$|.*/win32/|.*_win32[^/]*\.cpp$$)
lint: build windows
	run-clang-tidy -quiet -p build/dev -j $(JOBS) '^$(CURDIR)/(?!build/)'
	run-clang-tidy -quiet -p build/windows -j $(JOBS) $(WINDOWS_TIDY_ARGS) '$(WINDOWS_TIDY_FILES)'
	git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror

release: deps
	cmake --preset release
	cmake --build --preset release -j $(JOBS)

bench: release
	cmake --build --preset release --target run_benchmarks

# The Debian package, build/release/quelmar_<version>_<arch>.deb.
deb: release
	cmake --build --preset release --target package

run: release
	./build/release/app/quelmar

# The fuzzer needs clang; without it the short run is skipped and says so. Its
# log is shown whole only when it finds something.
fuzz-smoke: deps
	@if command -v clang++ >/dev/null 2>&1; then \
	  cmake --preset fuzz && cmake --build --preset fuzz -j $(JOBS) && \
	  { ./build/fuzz/fuzz/logic_fuzzer -max_total_time=20 -print_final_stats=0 build/fuzz/fuzz/corpus fuzz/seeds \
	      > build/fuzz/fuzz-smoke.log 2>&1 && tail -n 2 build/fuzz/fuzz-smoke.log; } || \
	    { cat build/fuzz/fuzz-smoke.log; exit 1; }; \
	  { ./build/fuzz/fuzz/cp932_fuzzer -max_total_time=20 -print_final_stats=0 build/fuzz/fuzz/cp932_corpus fuzz/cp932_seeds \
	      > build/fuzz/fuzz-smoke-cp932.log 2>&1 && tail -n 2 build/fuzz/fuzz-smoke-cp932.log; } || \
	    { cat build/fuzz/fuzz-smoke-cp932.log; exit 1; }; \
	  { ./build/fuzz/fuzz/standings_fuzzer -max_total_time=15 -print_final_stats=0 build/fuzz/fuzz/standings_corpus fuzz/standings_seeds \
	      > build/fuzz/fuzz-smoke-standings.log 2>&1 && tail -n 2 build/fuzz/fuzz-smoke-standings.log; } || \
	    { cat build/fuzz/fuzz-smoke-standings.log; exit 1; }; \
	  { ./build/fuzz/fuzz/contest_fuzzer -max_total_time=15 -print_final_stats=0 build/fuzz/fuzz/contest_corpus fuzz/contest_seeds \
	      > build/fuzz/fuzz-smoke-contest.log 2>&1 && tail -n 2 build/fuzz/fuzz-smoke-contest.log; } || \
	    { cat build/fuzz/fuzz-smoke-contest.log; exit 1; }; \
	else echo "fuzz-smoke: clang++ not found, fuzzing skipped"; fi

fuzz: deps
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)
	./build/fuzz/fuzz/logic_fuzzer -max_total_time=600 build/fuzz/fuzz/corpus fuzz/seeds
	./build/fuzz/fuzz/cp932_fuzzer -max_total_time=600 build/fuzz/fuzz/cp932_corpus fuzz/cp932_seeds
	./build/fuzz/fuzz/standings_fuzzer -max_total_time=600 build/fuzz/fuzz/standings_corpus fuzz/standings_seeds
	./build/fuzz/fuzz/contest_fuzzer -max_total_time=600 build/fuzz/fuzz/contest_corpus fuzz/contest_seeds
	# The contest's model test, with far more seeds than `make test` gives it.
	cmake --preset dev
	cmake --build --preset dev -j $(JOBS) --target contest_model_test
	QUELMAR_MODEL_SEEDS=1-300 ./build/dev/tests/contest/contest_model_test --gtest_brief=1

install: release
	cmake --install build/release --prefix $(or $(PREFIX),/usr/local)

clean:
	rm -rf build
