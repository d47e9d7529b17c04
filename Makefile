# machinedata: `make run` starts the dialog program under Wine, `make test` builds and tests everything.
# Compile jobs: one a core (the build is memory-light; the machine's size is at least 24 GiB).
JOBS ?= $(shell nproc)
export JOBS
PRESETS := linux linux-asan win64 win32

.PHONY: deps build test check lint format run demo serve release bench-release release-checker \
  fuzz fuzz-smoke bench bench-licence bench-activate test-x86 test-x86-repeat $(addprefix build-,$(PRESETS))

deps:
	@scripts/install-deps.sh

# A recipe line that configures the preset $(1) and builds its targets $(2) (all when none).
cmake_build = cmake --preset $(1) >/dev/null && cmake --build build/$(1) -j$(JOBS) $(if $(2),--target $(2))

# One explicit rule a preset: make applies no pattern rule to a phony target.
define build_preset
build-$(1): deps
	@$$(call cmake_build,$(1))
endef
$(foreach preset,$(PRESETS),$(eval $(call build_preset,$(preset))))

build: $(addprefix build-,$(PRESETS))

WINDOWS_PROGRAMS := machinedata pasteline kit_tests test_driver licence_example

# Lint first: it takes seconds, the rest takes an hour.
test: lint build release
	ctest --preset linux
	ctest --preset linux-asan
	/usr/bin/python3 tests/browser/test_website.py build/linux/pasteline build/browser
	$(MAKE) fuzz-smoke
	tests/release/reproducible.sh
	tests/release/signing.sh
	tests/wine/run.sh
	tests/path/run.sh
	tests/x86/run.sh dist/machinedata.exe
	tests/x86/run.sh build/signed-release/machinedata.exe

# The edit-compile-test loop: the native build and its unit tests, nothing else.
check: build-linux
	ctest --preset linux

# shellcheck on every shell file and clang-format's check of the C++ sources under src/, tests/,
# fuzz/ and bench/ (scripts/lint.sh); `make format` lays the C++ sources out as .clang-format says.
lint: deps
	@scripts/lint.sh
format: deps
	@scripts/lint.sh --format

run: deps
	@$(call cmake_build,win64,$(WINDOWS_PROGRAMS))
	@scripts/run.sh

# The path end to end without a display: the dialog's Copy, Chromium pasting into a website started
# for it, the vendor issuing a licence, the customer copying it from the private link and
# licence_example.exe checking it; prints the machine line and the program's answer, saves the
# screenshots in build/run.
demo: deps
	@$(call cmake_build,win64,$(WINDOWS_PROGRAMS))
	@$(call cmake_build,linux,pasteline)
	@scripts/demo.sh

# The receiving website on 127.0.0.1:8080 with the store pasteline-received.sqlite here; the vendor
# pages need PASTELINE_VENDOR_PASSWORD in the environment.
serve: deps
	@$(call cmake_build,linux,pasteline)
	build/linux/pasteline serve

# The release is signed when the vendor gives a key (scripts/sign-release.sh) and checked as shipped
# (scripts/check-release.sh), which reads the program's resources under Wine with kit_tests.
release-checker: deps
	@$(call cmake_build,win64,kit_tests)

# The shipped files: the win32 preset's i686 build, optimised for size, stripped, static; the
# licence SDK's zip (both widths of machinedata_licence.dll and its libraries); and the Debian
# package of pasteline for the website's server.
VERSION := $(shell sed -nE 's/^project.machinedata VERSION ([0-9.]+) .*/\1/p' CMakeLists.txt)
SDK_ZIP := machinedata-licence-sdk-$(VERSION).zip
release: build-win32 build-linux release-checker
	@$(call cmake_build,win64,machinedata_licence_dll machinedata_licence_static)
	@mkdir -p dist
	@cp build/win32/machinedata.exe build/win32/pasteline.exe dist/
	@scripts/sign-release.sh dist
	@scripts/package-sdk.sh dist
	@rm -f dist/pasteline_*.deb
	@scripts/package-website.sh dist
	@cd dist && sha256sum machinedata.exe pasteline.exe $(SDK_ZIP) pasteline_*.deb > SHA256SUMS
	@scripts/check-release.sh dist
	@cat dist/SHA256SUMS

# The decoder's, the website pages' and the licence reader's fuzzers (clang, ASan, UBSan): `make fuzz`
# runs each FUZZ_SECONDS, `make test` briefly.
FUZZ_SECONDS ?= 300
fuzz: deps
	fuzz/run.sh $(FUZZ_SECONDS)
fuzz-smoke: deps
	fuzz/run.sh 20

# The benchmarks: decoding against a plain uncompress and the hostile worst case, the release
# budgets (size and start-up time against a floor program), the website under wrk, activations
# and the race on the last seat, and licences.
bench: build-linux bench-release bench-licence bench-activate
	build/linux/bench/decode_bench
	scripts/bench-website.sh
	scripts/bench-stores.sh
	scripts/bench-activation.sh

# The licence verifier: its added size in a minimal 32-bit program and the DLL's sizes, its check
# time (and the DLL's) against a bare BCryptVerifySignature under Wine, facts and check in ms;
# issuing and checking per second natively.
bench-licence: build-linux build-win32 build-win64
	@$(call cmake_build,win32,check_licence_example check_licence_example_without_check machinedata_licence_dll)
	@$(call cmake_build,win64,licence_timer machinedata_licence_dll)
	@scripts/bench-licence.sh

# machinedata_activate under Wine against the same request by curl, and the DLL's sizes.
bench-activate: build-linux build-win64
	@$(call cmake_build,win64,licence_sdk_probes pasteline machinedata_licence_dll)
	@scripts/bench-activation-dll.sh

X86_PROGRAM ?= build/win32/machinedata.exe
X86_RUNS ?= 10

# The shipped 32-bit program end to end, under qemu-i386 emulation of the i386 Wine loader;
# tests/x86/run.sh sets the emulation up itself (scripts/x86-emulation.sh). make test runs it too.
test-x86: deps
	@$(call cmake_build,win32,machinedata pasteline test_driver licence_sdk_probes)
	@$(call cmake_build,win64,pasteline)
	tests/x86/run.sh $(X86_PROGRAM)

# The same X86_RUNS times over, to the first failed run: how steady the emulation is.
test-x86-repeat: test-x86
	@for run in $$(seq 2 $(X86_RUNS)); do \
	  tests/x86/run.sh $(X86_PROGRAM) >build/x86-wine/repeat.log 2>&1 || { \
	    cat build/x86-wine/repeat.log; echo "x86: run $$run of $(X86_RUNS) failed"; exit 1; }; \
	  echo "run $$run: $$(tail -n 1 build/x86-wine/repeat.log)"; \
	done; echo "x86: $(X86_RUNS) runs in a row passed"

# The release budgets: size and start-up time against a floor program (part of make bench).
RELEASE_BENCH_PROGRAMS := machinedata size_floor launch_timer floor_with_common_controls \
  floor_with_adapter_probe floor_with_owner_window floor_with_dialog_work floor_with_facts \
  floor_with_required_work
bench-release: release
	@$(call cmake_build,win32,size_floor)
	@$(call cmake_build,win64,$(RELEASE_BENCH_PROGRAMS))
	@scripts/bench-release.sh
