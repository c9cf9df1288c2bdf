# The two set-up commands of the README. Each installs what is missing first.
# `run` builds only what it starts: the program, the web-process extension of
# its window host and the front end it carries; `test` builds everything,
# the benchmarks and fuzz targets too: what the tests run first, the rest
# while they run (scripts/run-tests). `package` (the README's Packaging)
# makes the Debian package from the built program.
BUILD_DIR := build
JOBS ?= $(shell nproc)

.PHONY: run test deps configure build fuzz package

deps:
	scripts/install-deps

configure: deps
	cmake --preset default

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target all benchmarks

run: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target corvantile-studio
	scripts/run-app $(BUILD_DIR)/src/corvantile-studio

# The Debian package, build/corvantile-studio_VERSION_ARCH.deb, made by CPack
# from the program as built (cmake/Packaging.cmake).
package: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target corvantile-studio
	cmake --build $(BUILD_DIR) --target package

# Every fuzz target, built with Clang and run a few seconds on its corpus.
fuzz: deps
	cmake --preset fuzz
	cmake --build build-fuzz -j $(JOBS) --target fuzz_all
	scripts/fuzz-briefly build-fuzz

test: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)
	scripts/run-tests $(BUILD_DIR) $(JOBS)
