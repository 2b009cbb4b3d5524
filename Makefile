# Thin wrapper around CMake.  `make` builds, `make test` builds and runs every
# test, `make sanitize` runs the tests in an ASan + UBSan build, `make demo`
# runs the muxer on the sample media under examples/.
BUILD      ?= build
SANBUILD   ?= build-sanitize
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
GENERATOR  := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")

.PHONY: all deps configure test sanitize demo bench clean

all: configure
	cmake --build $(BUILD) -j $(JOBS)

deps:
	@scripts/install-deps.sh

configure: deps
	@test -f $(BUILD)/CMakeCache.txt || cmake -S . -B $(BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo

test: all
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

sanitize: deps
	@test -f $(SANBUILD)/CMakeCache.txt || cmake -S . -B $(SANBUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug -DKOVA_SANITIZE=ON
	cmake --build $(SANBUILD) -j $(JOBS)
	cd $(SANBUILD) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS)

demo: all
	@examples/demo.sh $(BUILD)/bin/kovamux

bench: all
	@for b in bench/*.sh; do echo "== $$b"; bash $$b $(BUILD) || exit 1; done

clean:
	rm -rf $(BUILD) $(SANBUILD)
