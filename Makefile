# The project's entry points. The README's first two commands are `make demo` and `make test`.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)

.PHONY: deps configure build test demo package package-check asan windows windows-check clean

deps:
	./scripts/install-deps.sh

configure:
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

# The whole suite, the Debian packages checked, then the same suite built with the sanitizers,
# then the Windows check (KORUND_SKIP_WINDOWS=1 skips that one for a quick local run; CI never
# sets it).
test: deps build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)
	$(MAKE) package-check
	$(MAKE) asan
ifneq ($(KORUND_SKIP_WINDOWS),1)
	$(MAKE) windows-check
endif

demo: deps build
	./scripts/demo.sh $(BUILD_DIR)

# The Debian packages korund and korund-ui, in the build folder.
package: build
	cd $(BUILD_DIR) && cpack -G DEB

# lintian, the packages' contents and dependencies, and `korund demo` from the unpacked package.
package-check: package
	./scripts/check-packages.sh $(BUILD_DIR)

# The whole suite under AddressSanitizer and UndefinedBehaviorSanitizer (leaks of system
# libraries listed in tests/lsan.supp are not the project's).
asan:
	cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKORUND_SANITIZE=ON -DKORUND_BUILD_BENCH=OFF
	cmake --build build-asan -j $(JOBS)
	cd build-asan && LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp ctest --output-on-failure -j $(JOBS)

# korund.dll for 64-bit Windows, cross-compiled with mingw-w64.
windows:
	cmake -S . -B build-windows -G Ninja -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
	cmake --build build-windows -j $(JOBS)

# The DLL under Wine, driven by Wine's script host against the virtual register (built natively).
windows-check: windows build
	tests/windows/run.sh build-windows $(BUILD_DIR)

clean:
	rm -rf $(BUILD_DIR) build-asan build-windows
