# The whole set-up on a fresh Debian 12 machine: `make run` or `make test`.
SHELL := /bin/bash
JOBS ?= $(shell nproc)
CXX_COMPILER ?= clang++
C_COMPILER ?= clang
SCENE ?=
OUT ?= shot.png

# Every Debian package the build, the tests and the benchmarks need.
PACKAGES := build-essential clang clang-format libclang-rt-14-dev cmake ninja-build pkg-config \
  libsdl2-dev libcairo2-dev libpango1.0-dev libfontconfig-dev \
  fonts-inter fonts-dejavu-core fonts-noto-color-emoji fonts-droid-fallback \
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-plugins-base \
  gstreamer1.0-plugins-good gstreamer1.0-pipewire gstreamer1.0-tools libopenh264-dev \
  libngtcp2-dev libngtcp2-crypto-gnutls-dev libgnutls28-dev libsodium-dev \
  nlohmann-json3-dev libicu-dev libsqlite3-dev libgtest-dev libgmock-dev libbenchmark-dev \
  libpng-dev libjpeg62-turbo-dev libwebp-dev libgif-dev uuid-dev \
  xvfb xdotool openbox dbus python3-gi pipewire wireplumber \
  libglib2.0-dev at-spi2-core python3-pyatspi
# Node.js runs the CRDT reference tests; the machine's own Node.js counts when it has one.
NODE_PACKAGES := $(if $(shell command -v npm),,nodejs npm)

SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)
# Warnings are fatal in CI (CI=true) only; a build tree keeps what it was configured with.
WERROR := $(if $(filter-out false,$(CI)),ON,OFF)

DEBUG_DIR := build/debug
RELEASE_DIR := build/release
FUZZ_DIR := build/fuzz
NPM_DIR := tools/npm

.PHONY: deps build debug release test run shot bench fuzz clean

deps:
	@missing=$$(for p in $(PACKAGES) $(NODE_PACKAGES); do dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'install ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  echo "installing: $$missing"; \
	  $(SUDO) apt-get update -qq && DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq $$missing; \
	fi
	@if [ -f $(NPM_DIR)/package-lock.json ] && [ ! -d $(NPM_DIR)/node_modules ]; then \
	  npm ci --prefix $(NPM_DIR) --no-audit --no-fund --loglevel=error; \
	fi

$(DEBUG_DIR)/build.ninja:
	cmake -S . -B $(DEBUG_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPELK_SANITIZE=ON -DPELK_WERROR=$(WERROR) \
	  -DCMAKE_CXX_COMPILER=$(CXX_COMPILER) -DCMAKE_C_COMPILER=$(C_COMPILER)

$(RELEASE_DIR)/build.ninja:
	cmake -S . -B $(RELEASE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DPELK_TESTS=OFF -DPELK_BENCH=ON -DPELK_WERROR=$(WERROR) \
	  -DCMAKE_CXX_COMPILER=$(CXX_COMPILER) -DCMAKE_C_COMPILER=$(C_COMPILER)

debug: deps $(DEBUG_DIR)/build.ninja
	cmake --build $(DEBUG_DIR) -j $(JOBS)

release: deps $(RELEASE_DIR)/build.ninja
	cmake --build $(RELEASE_DIR) -j $(JOBS)

build: release

test: debug
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir $(DEBUG_DIR) --output-on-failure -j $(JOBS) --timeout 300

run: release
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
	  echo "make run: no display here (DISPLAY and WAYLAND_DISPLAY are unset); try: make shot SCENE=history OUT=shot.png"; exit 1; \
	fi
	$(RELEASE_DIR)/apps/chat/pelk-chat

shot: release
	$(RELEASE_DIR)/apps/chat/pelk-chat --screenshot $(OUT) $(if $(SCENE),--scene $(SCENE))

bench: release
	@tools/bench.sh $(RELEASE_DIR)

fuzz: deps
	cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELK_SANITIZE=ON \
	  -DPELK_FUZZ_COVERAGE=ON -DPELK_TESTS=OFF -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang
	cmake --build $(FUZZ_DIR) -j $(JOBS)
	@tools/fuzz.sh $(FUZZ_DIR) $${FUZZ_SECONDS:-60}

clean:
	rm -rf build
