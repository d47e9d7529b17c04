# machinedata: `make run` starts the dialog program under Wine, `make test` builds and tests everything.
JOBS ?= 2
PRESETS := linux linux-asan win64 win32

.PHONY: deps build test run $(addprefix build-,$(PRESETS))

deps:
	@scripts/install-deps.sh

build-%: deps
	@cmake --preset $* >/dev/null
	@cmake --build build/$* -j$(JOBS)

build: $(addprefix build-,$(PRESETS))

WINDOWS_PROGRAMS := machinedata pasteline kit_tests test_driver

test: build
	ctest --preset linux
	ctest --preset linux-asan
	tests/wine/run.sh

run: deps
	@cmake --preset win64 >/dev/null
	@cmake --build build/win64 -j$(JOBS) --target $(WINDOWS_PROGRAMS)
	@scripts/run.sh
