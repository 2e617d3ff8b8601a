# ClientPick: the two commands of the README, plus benchmarks.
#   make demo   installs what is missing, builds, creates the demo database and runs the sample host
#   make test   installs what is missing, builds and runs every test headless
#   make bench  builds and runs the benchmarks
#   make office-bench  runs a whole office (64 and 256 operators in the dialog's mix) on 1,000,000
#               customers, with and without the shared results; the database is made once (minutes)
#   make package builds the Debian package build/clientpick_*.deb (docs/deploy.md)
#   make deploy-check installs, upgrades and purges it as an administrator would (root; the machine
#               stays as it is) and make balancer-check runs two servers behind HAProxy
#   make systemd-check does the same on a booted Debian 12 with systemd as PID 1 (root; debootstrap
#               and systemd-nspawn, the root kept in /var/cache/clientpick-systemd-check)
#   make format reformats every C++ file with clang-format (make test checks it)
#   make accessibility-check  reads the shown dialog through AT-SPI on a virtual X server
#   make grid-keys-check  presses and holds Tab and Shift+Tab in the dialog's grids on a virtual X server
#   make wait-cancel-check  clicks 取消 during a long wait of the dialog on a virtual X server
#   make host-endings  ends the C and GTK test hosts by their signals 20 times each way (make test: 4)
#   make fuzz   builds the fuzz targets with clang into build-fuzz/ and runs each for FUZZ_SECONDS
# SANITIZE=address,undefined builds into build-sanitize/ with those sanitizers; every test then runs
# with the options that cmake/ClientPickTesting.cmake gives it (leak checking on, the suppressions of
# tests/sanitize/).

BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)
SANITIZE ?=
ifneq ($(SANITIZE),)
BUILD_DIR := build-sanitize
endif

CMAKE_FLAGS = -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DCLIENTPICK_SANITIZE=$(SANITIZE)

.PHONY: all deps configure build test bench office-bench accessibility-check grid-keys-check wait-cancel-check host-endings balancer-check deploy-check systemd-check demo demo-server package install fuzz format clean

# Under the sanitizers a failure stops the test with its report. These options serve what runs
# outside a test (the test discovery, which lists a binary's tests, checks no leaks); each test's own
# options win over them.
SANITIZE_ENV = ASAN_OPTIONS=detect_leaks=0:detect_odr_violation=0:abort_on_error=1 \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:suppressions=$(CURDIR)/tests/sanitize/ubsan.supp
TEST_ENV = $(if $(SANITIZE),$(SANITIZE_ENV))

FUZZ_DIR = build-fuzz
FUZZ_SECONDS ?= 600
FUZZ_JOBS ?= 5
FUZZ_TARGETS = fuzz_packet fuzz_ini fuzz_json_request fuzz_msgpack_request fuzz_param_markers fuzz_sql_guard fuzz_http_request \
  fuzz_compressed_answer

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
	$(TEST_ENV) QT_QPA_PLATFORM=offscreen ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS) $(CTEST_ARGS)

bench: build
	@bash scripts/run-bench.sh $(BUILD_DIR)
	@bash scripts/balancer-check.sh $(BUILD_DIR)

OFFICE_ARGS ?= --customers 1000000 --operators 64,256 --seconds 30 --warmup 10
office-bench: build
	$(BUILD_DIR)/bench/office_bench $(OFFICE_ARGS)

# The dialog as a screen reader sees it: Xvfb, a D-Bus session with the AT-SPI bus, pyatspi.
accessibility-check: build
	@bash scripts/accessibility-check.sh $(BUILD_DIR)

grid-keys-check: build
	@bash scripts/grid-keys-check.sh $(BUILD_DIR)

wait-cancel-check: build
	@bash scripts/wait-cancel-check.sh $(BUILD_DIR)

# Every way a test host ends (signals with the dialog open or closed, a second host on the database),
# 20 times each rather than make test's 4.
host-endings: build
	CLIENTPICK_ENDING_RUNS=20 QT_QPA_PLATFORM=offscreen $(BUILD_DIR)/tests/foreign_host_tests \
	  --gtest_filter='*Ends*:*SecondHost*'

# Two clientpick-servers behind HAProxy on a Firebird server, all on loopback (docs/deploy.md).
balancer-check: build
	@bash scripts/balancer-check.sh $(BUILD_DIR)

# The package linted, installed, upgraded, removed and purged with dpkg as root, inside a mount
# namespace whose /etc, /usr and /var are scratch overlays: the machine itself is not changed.
deploy-check: build
	@JOBS=$(JOBS) bash scripts/deploy-check.sh $(BUILD_DIR)

# The package under a running systemd: a Debian 12 root made with debootstrap from the configured apt
# sources (kept between runs), booted with systemd-nspawn -b on a network of its own; only this target
# needs debootstrap and systemd-container (install-deps.sh --systemd-check, which the script runs).
# Measured on 15 cores with other builds running: 1 min 40 s for the first run (debootstrap and the
# root's packages about 70 s), 30 s once the root is kept. A machine that cannot run it (no Debian
# mirror, no systemd-nspawn boot: the script's exit status 77 and its reason) fails the target,
# unless SYSTEMD_CHECK_UNSUPPORTED=skip (.ci/run) makes that a skip; a fault of the package fails it.
SYSTEMD_CHECK_UNSUPPORTED ?= fail
systemd-check: build
	cmake --build $(BUILD_DIR) --target package
	@status=0; bash scripts/systemd-check.sh $(BUILD_DIR) || status=$$?; \
	if [ $$status -eq 77 ] && [ "$(SYSTEMD_CHECK_UNSUPPORTED)" = skip ]; then \
	  echo "systemd check SKIPPED: this machine cannot run it (the reason above)"; \
	else exit $$status; fi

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

# libFuzzer needs clang; every library the targets use is built with coverage and the sanitizers.
fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DCLIENTPICK_FUZZ=ON -DCLIENTPICK_SANITIZE=address,undefined -DCLIENTPICK_BUILD_BENCH=OFF \
		-DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link
	cmake --build $(FUZZ_DIR) -j $(JOBS) --target $(FUZZ_TARGETS)
	@bash fuzz/run.sh $(FUZZ_DIR) $(FUZZ_SECONDS) $(FUZZ_JOBS)

# clang-format (.clang-format) over every C++ file; make test checks that nothing is left to do.
format:
	@bash scripts/check-format.sh --fix

clean:
	rm -rf build build-sanitize build-fuzz
