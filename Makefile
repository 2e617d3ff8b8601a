# ClientPick: the two commands of the README, plus benchmarks.
#   make demo   installs what is missing, builds, creates the demo database and runs the sample host
#   make test   installs what is missing, builds and runs every test headless
#   make bench  builds and runs the benchmarks
#   make package builds the Debian package build/clientpick_*.deb (docs/deploy.md)
# SANITIZE=address,undefined builds into build-sanitize/ with those sanitizers.

BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)
SANITIZE ?=
ifneq ($(SANITIZE),)
BUILD_DIR := build-sanitize
endif

CMAKE_FLAGS = -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DCLIENTPICK_SANITIZE=$(SANITIZE)

.PHONY: all deps configure build test bench balancer-check demo demo-server package install clean

all: build

deps:
	@bash scripts/install-deps.sh

$(BUILD_DIR)/build.ninja: | deps
	cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS)

configure: deps
	cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS)

build: deps $(BUILD_DIR)/build.ninja
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	QT_QPA_PLATFORM=offscreen ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

bench: build
	@bash scripts/run-bench.sh $(BUILD_DIR)
	@bash scripts/balancer-check.sh $(BUILD_DIR)

# Two clientpick-servers behind HAProxy on a Firebird server, all on loopback (docs/deploy.md).
balancer-check: build
	@bash scripts/balancer-check.sh $(BUILD_DIR)

demo: build
	@bash scripts/demo.sh $(BUILD_DIR) inprocess

demo-server: build
	@bash scripts/demo.sh $(BUILD_DIR) server

# build/clientpick_VERSION_ARCH.deb, for apt-get install ./build/clientpick_*.deb
package: build
	cmake --build $(BUILD_DIR) --target package

# cmake --install into PREFIX (default /usr); DESTDIR=/tmp/root stages it elsewhere.
PREFIX ?= /usr
install: build
	DESTDIR=$(DESTDIR) cmake --install $(BUILD_DIR) --prefix $(PREFIX)

clean:
	rm -rf build build-sanitize
