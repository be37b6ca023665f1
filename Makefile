# Front door: make run | make test | make bench | make demo | make fuzz
BUILD ?= build
BENCH_BUILD ?= build-bench
CMAKE_ARGS ?=
FUZZ_SECONDS ?= 60

.PHONY: all bootstrap configure build test bench run demo fuzz clean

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
	@cmake --build $(BENCH_BUILD)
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

clean:
	rm -rf build build-*
