# Thin wrapper around CMake.  `make` builds, `make test` builds and runs every
# test, `make sanitize` runs the tests in an ASan + UBSan build, `make demo`
# builds the programs it needs and runs the muxer on the sample media under
# examples/, `make fuzz` builds the fuzz targets with clang and runs each for
# FUZZ_SECONDS seconds.  `make install PREFIX=/usr/local [DESTDIR=/staging]`
# installs the programs, their manual pages and Clipmill's desktop entry and
# icons; `make deb` builds a Debian package of the same files.  WERROR=ON (as
# CI builds) makes every compiler warning an error.
BUILD      ?= build
SANBUILD   ?= build-sanitize
FUZZBUILD  ?= build-fuzz
FUZZ_SECONDS ?= 60
PREFIX     ?= /usr/local
DESTDIR    ?=
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
WERROR     ?= OFF
GENERATOR  := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")

.PHONY: all deps configure test sanitize fuzz fuzz-merge demo install deb bench format format-check clean

all: configure
	cmake --build $(BUILD) -j $(JOBS)

deps:
	@scripts/install-deps.sh

configure: deps
	@test -f $(BUILD)/CMakeCache.txt || cmake -S . -B $(BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOVA_WERROR=$(WERROR)

test: all
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

sanitize: deps
	@test -f $(SANBUILD)/CMakeCache.txt || cmake -S . -B $(SANBUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug -DKOVA_SANITIZE=ON -DKOVA_WERROR=$(WERROR)
	cmake --build $(SANBUILD) -j $(JOBS)
	cd $(SANBUILD) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS)

# Needs clang (`scripts/install-deps.sh --fuzz` installs it); nothing else does.
fuzz:
	@scripts/run-fuzz.sh $(FUZZBUILD) $(FUZZ_SECONDS) $(FUZZ_TARGETS)

# The same, then the grown corpus minimised into fuzz/corpus/.
fuzz-merge:
	@FUZZ_MERGE=1 scripts/run-fuzz.sh $(FUZZBUILD) $(FUZZ_SECONDS) $(FUZZ_TARGETS)

# Only the programs the demo runs: no tests, benchmarks or fuzz replays.
demo: configure
	cmake --build $(BUILD) -j $(JOBS) --target kovamux kmfcheck kmfmodel kvsb2png kmfpreview
	@examples/demo.sh $(BUILD)/bin/kovamux

install: configure
	cmake --build $(BUILD) -j $(JOBS) --target installed_files
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --strip --prefix "$(PREFIX)"

# The package lands in $(BUILD)/, named kovamux_<version>-<release>_<arch>.deb.
deb: configure
	cmake --build $(BUILD) -j $(JOBS) --target installed_files
	cd $(BUILD) && cpack -G DEB

bench: all
	@for b in bench/*.sh; do echo "== $$b"; bash $$b $(BUILD) || exit 1; done

# The sources formatted as .clang-format says, and the check CI runs.
format: deps
	@scripts/check-format.sh --fix

format-check: deps
	@scripts/check-format.sh

clean:
	rm -rf $(BUILD) $(SANBUILD) $(FUZZBUILD)
