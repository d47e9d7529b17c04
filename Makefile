# machinedata: `make run` starts the dialog program under Wine, `make test` builds and tests everything.
JOBS ?= 2
PRESETS := linux linux-asan win64 win32

.PHONY: deps build test run release $(addprefix build-,$(PRESETS))

deps:
	@scripts/install-deps.sh

build-%: deps
	@cmake --preset $* >/dev/null
	@cmake --build build/$* -j$(JOBS)

build: $(addprefix build-,$(PRESETS))

WINDOWS_PROGRAMS := machinedata pasteline kit_tests test_driver

test: build release
	ctest --preset linux
	ctest --preset linux-asan
	tests/release/reproducible.sh
	tests/wine/run.sh
	$(MAKE) fuzz-smoke

run: deps
	@cmake --preset win64 >/dev/null
	@cmake --build build/win64 -j$(JOBS) --target $(WINDOWS_PROGRAMS)
	@scripts/run.sh

# The shipped files: the win32 preset's i686 build, optimised for size, stripped, static.
release: build-win32
	@mkdir -p dist
	@cp build/win32/machinedata.exe build/win32/pasteline.exe dist/
	@cd dist && sha256sum machinedata.exe pasteline.exe > SHA256SUMS
	@cat dist/SHA256SUMS

# The decoder's fuzzer (clang, ASan, UBSan): `make fuzz` runs it FUZZ_SECONDS, `make test` briefly.
FUZZ_SECONDS ?= 300
.PHONY: fuzz fuzz-smoke bench
fuzz: deps
	fuzz/run.sh $(FUZZ_SECONDS)
fuzz-smoke: deps
	fuzz/run.sh 20

# The decoder's benchmark: decode against uncompress, and the hostile worst case.
bench: build-linux
	build/linux/bench/decode_bench
