# The two things an operator does first: `make run` (the demo station) and
# `make test` (every test). Both install what they need and build first.

BUILD ?= build
CMAKE_FLAGS ?=
DEMO := examples/demo
# The demo waits for a key after listing its options file (/W); its simulated
# DAS-16 converts 500 times a second, and the synthetic quakes of seed 4 bring
# the first event within about four minutes. Override: make run ARGS= DEMO_RATE=100
ARGS ?= /W
DEMO_RATE ?= 500
DEMO_SIGNAL ?= quakes:4
# The whole station on this machine only (loopback): the web monitor, the
# SeedLink server and the archive, in examples/demo/archive/ (ignored by git).
DEMO_HTTP ?= 127.0.0.1:8080
DEMO_SEEDLINK ?= 127.0.0.1:18000
DEMO_ARCHIVE ?= archive

.PHONY: all setup build run install deb js-readers test test-sanitizers soak soak-detection soak-network bench fuzz clean format format-check

all: build

setup:
	@scripts/setup

$(BUILD)/build.ninja:
	@scripts/setup
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

build: $(BUILD)/build.ninja
	cmake --build $(BUILD)

# Only the station and what it needs are built, not the tests.
run: $(BUILD)/build.ninja
	cmake --build $(BUILD) --target talo
	@echo "The demo station's web monitor: http://$(DEMO_HTTP)/ once it monitors (a key after the" \
	  "listing of its options); SeedLink on $(DEMO_SEEDLINK), the archive in $(DEMO)/$(DEMO_ARCHIVE)/"
	cd $(DEMO) && TALO_RATE=$(DEMO_RATE) TALO_SIGNAL=$(DEMO_SIGNAL) TALO_HTTP=$(DEMO_HTTP) \
	  TALO_SEEDLINK=$(DEMO_SEEDLINK) TALO_ARCHIVE=$(DEMO_ARCHIVE) ../../$(BUILD)/talo/talo $(ARGS)

# The programs, their manual pages and the station as a systemd service
# (talo.service, /etc/default/talo, /etc/talo/TALO.OPT, its user's sysusers
# entry) under PREFIX; DESTDIR stages them in a folder. Under /usr the
# settings go to /etc and the unit to /lib/systemd/system.
PREFIX ?= /usr/local
install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix $(PREFIX)

# The Debian package of the build, made with dpkg-buildpackage and debhelper
# from debian/: $(BUILD)/deb/talo_VERSION_ARCH.deb. Check it: lintian on it.
deb: build
	@scripts/setup debhelper
	scripts/deb $(BUILD)

# The window and terminal tests drive the station from outside: a virtual X
# display (Xvfb, xdotool, ImageMagick) and a terminal multiplexer (tmux); the
# tests of talofile export read its files back with Debian's mseed2sac and
# sac2mseed, and with seisplotjs under Node (js-readers); the browser test
# loads the web monitor's page in Debian's chromium; systemd-analyze checks
# the service's unit, debhelper builds the package and lintian checks it; the
# reverse-proxy test runs the nginx example in front of the station, with a
# certificate from openssl, and asks through it with curl; Debian's
# prometheus brings promtool, which checks the web monitor's /metrics;
# xmllint (libxml2-utils) checks the StationXML against the FDSN schema.
TEST_TOOLS = xvfb xdotool imagemagick tmux mseed2sac sac2mseed nodejs chromium systemd debhelper lintian nginx openssl curl prometheus libxml2-utils

# seisplotjs for the export tests, from the lockfile in tests/js, and
# playwright-core for the browser test, from tests/browser's (Debian's npm is
# installed when the Node.js there has none); without npm the tests that need
# them are skipped, and say so.
js-readers:
	@command -v npm >/dev/null || scripts/setup npm || true
	@if command -v npm >/dev/null; then \
	  (cd tests/js && npm ci --no-audit --no-fund --loglevel=error) && \
	  (cd tests/browser && npm ci --no-audit --no-fund --loglevel=error); \
	else echo "npm is missing: the seisplotjs test of talofile export and the browser test are skipped (install npm)"; fi

test: build
	@scripts/setup $(TEST_TOOLS)
	@$(MAKE) --no-print-directory js-readers
	ctest --test-dir $(BUILD) --output-on-failure -j4

# The long run: the demo station headless on the virtual clock for SOAK_DAYS
# days of station time across the year's end, then every file it left
# checked (tests/soak/Soak.cpp). A week takes about 8 s.
SOAK_DAYS ?= 7
soak: build
	$(BUILD)/tests/soak/talo_soak $(SOAK_DAYS)

# The triggers measured on the soak: each trigger of TALO.STA on the quakes of
# seed 4 (the defaults were tuned on it) and of seed 17 (never tuned on), and
# on their background alone; it prints the detection table of
# docs/PERFORMANCE.md and fails when an STA/LTA trigger misses its goals.
SOAK_SEEDS ?= 4 17
SOAK_TRIGGERS ?= count classic recursive coincidence
soak-detection: build
	$(BUILD)/tests/soak/talo_soak $(SOAK_DAYS) $(addprefix --seed ,$(SOAK_SEEDS)) \
	  $(addprefix --trigger ,$(SOAK_TRIGGERS))

# The network's long run: the paced station with 50 SeedLink clients and one
# that reads nothing for SOAK_NETWORK_SECONDS, then its archive, event files,
# rate, memory and every client's records checked (tests/e2e/SeedLinkLoadTest.cpp,
# which make test runs for 12 s).
SOAK_NETWORK_SECONDS ?= 300
soak-network: build
	TALO_LOAD_SECONDS=$(SOAK_NETWORK_SECONDS) $(BUILD)/tests/e2e/e2e_tests \
	  --gtest_filter='SeedLinkLoadTest.FiftyClientsAndASilentOneCostTheStationNothing'

# Every test again on a build with the address and undefined-behaviour sanitizers,
# but the browser's (it runs in make test): on two shared cores the sanitized
# station, saving events as fast as that test makes it, answers the page's
# fallback step too late for it.
test-sanitizers:
	@scripts/setup $(TEST_TOOLS)
	@$(MAKE) --no-print-directory js-readers
	cmake -S . -B $(BUILD)-sanitizers -G Ninja -DCMAKE_BUILD_TYPE=Debug $(CMAKE_FLAGS) \
	  -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
	cmake --build $(BUILD)-sanitizers
	LSAN_OPTIONS=suppressions=$(CURDIR)/tests/sanitizers/lsan.supp:print_suppressions=0 \
	  ctest --test-dir $(BUILD)-sanitizers --output-on-failure -j4 -E '^WebMonitorBrowser$$'

# Every benchmark, then the benchmark table (docs/PERFORMANCE.md keeps the latest).
# Each word of BENCH_ARGS reaches the program quoted, so that a filter's regular
# expression (--benchmark_filter=(Loop|WeekResume)) is no shell syntax.
bench:
	@scripts/setup mseed2sac
	cmake -S . -B $(BUILD)-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTALO_BUILD_BENCH=ON -DTALO_BUILD_TESTS=OFF
	cmake --build $(BUILD)-bench
	$(BUILD)-bench/bench/talo_bench $(foreach word,$(BENCH_ARGS),'$(word)')

# Coverage-guided fuzzing: every reader of hostile input (fuzz/) built with
# clang's libFuzzer and the address and undefined-behaviour sanitizers into
# build-fuzz/, then run FUZZ_SECONDS each (all at once). A finding fails the
# run and is kept in build-fuzz/findings/. Clang 16 is Debian 12's newest clang.
FUZZ_SECONDS ?= 60
FUZZ_CXX ?= clang++-16
FUZZ_TARGETS ?=
fuzz:
	@scripts/setup clang-16 libclang-rt-16-dev
	cmake -S . -B $(BUILD)-fuzz -G Ninja -DCMAKE_CXX_COMPILER=$(FUZZ_CXX) \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALO_BUILD_FUZZ=ON -DTALO_BUILD_TESTS=OFF $(CMAKE_FLAGS)
	cmake --build $(BUILD)-fuzz
	fuzz/run $(BUILD)-fuzz $(FUZZ_SECONDS) $(FUZZ_TARGETS)

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

# Fails, naming the files, when a source file is not formatted (make format mends it).
format-check:
	@scripts/setup clang-format
	@git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror

clean:
	rm -rf $(BUILD) $(BUILD)-bench $(BUILD)-sanitizers $(BUILD)-fuzz
