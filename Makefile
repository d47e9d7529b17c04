# machinedata: `make run` starts the dialog program under Wine, `make test` builds and tests everything.
JOBS ?= 2
PRESETS := linux win64 win32

.PHONY: deps build test run $(addprefix build-,$(PRESETS))

deps:
	@scripts/install-deps.sh

build-%: deps
	@cmake --preset $* >/dev/null
	@cmake --build build/$* -j$(JOBS)

build: $(addprefix build-,$(PRESETS))

test: build
	ctest --preset linux

run: build-linux
	printf '%s' '00-1A-2B-3C-4D-5E|0|2|586|6|10|601|1|2|-817|192.168.1.10|192.168.1.1' | build/linux/pasteline encode | od -c
