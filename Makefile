# Front door: make run | make test | make bench | make demo | make fuzz | make install | make package
BUILD ?= build
BENCH_BUILD ?= build-bench
CMAKE_ARGS ?=
FUZZ_SECONDS ?= 60
PREFIX ?= /usr/local
DESTDIR ?=
PACKAGE_BUILD ?= build-package
PACKAGE_CMAKE_ARGS ?=
# The programs and the files they install with: no tests, no benchmarks.
INSTALL_TARGETS = vok vok-daemon vok-app vok_install_data

.PHONY: all bootstrap configure build test bench run demo fuzz install package clean

all: build

bootstrap:
	@scripts/bootstrap

configure: bootstrap
	@cmake -S . -B $(BUILD) -G Ninja $(CMAKE_ARGS) >/dev/null

build: configure
	@cmake --build $(BUILD)

test: build
	@scripts/run-tests $(BUILD)

bench: bootstrap
	@cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(BENCH_BUILD) --target benchmarks
	@scripts/run-benchmarks $(BENCH_BUILD)

# The tray app where there is a display to show it on, else the headless service.
run: build
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then \
	  echo "make run: starting vok-app (a display is available)"; exec $(BUILD)/bin/vok-app; \
	else \
	  echo "make run: starting vok-daemon (no display)"; exec $(BUILD)/bin/vok-daemon; \
	fi

demo: build
	@scripts/demo $(BUILD)

fuzz: bootstrap
	@scripts/fuzz $(FUZZ_SECONDS)

install: bootstrap
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(CMAKE_ARGS) >/dev/null
	@cmake --build $(BUILD) --target $(INSTALL_TARGETS)
	@DESTDIR=$(DESTDIR) cmake --install $(BUILD)

# The .deb, built with Debian's hardening flags; a distribution adds its options, e.g.
# make package PACKAGE_CMAKE_ARGS=-DVOK_UPDATE_CHECK=OFF
package: bootstrap
	@DEB_BUILD_MAINT_OPTIONS=hardening=+all; export DEB_BUILD_MAINT_OPTIONS; \
	cmake -S . -B $(PACKAGE_BUILD) -G Ninja -DCMAKE_INSTALL_PREFIX=/usr -DVOK_BENCH=OFF \
	  -DCMAKE_C_FLAGS="$$(dpkg-buildflags --get CPPFLAGS) $$(dpkg-buildflags --get CFLAGS)" \
	  -DCMAKE_CXX_FLAGS="$$(dpkg-buildflags --get CPPFLAGS) $$(dpkg-buildflags --get CXXFLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS="$$(dpkg-buildflags --get LDFLAGS)" \
	  $(CMAKE_ARGS) $(PACKAGE_CMAKE_ARGS) >/dev/null
	@cmake --build $(PACKAGE_BUILD) --target $(INSTALL_TARGETS)
	@cd $(PACKAGE_BUILD) && cpack -G DEB >/dev/null && ls -1 $$PWD/vok_*.deb

clean:
	rm -rf build build-*
