# Two commands for a newcomer: `make run` opens the lesson, `make test` runs
# every test (`make check`, the quick part of it). Each installs the Debian
# packages that are missing first.

BUILD      := build
ASAN_BUILD := build-asan
WEB_BUILD  := build-web
WEB_PORT   ?= 8000
CLASS_PORT ?= 8000
JOBS       := $(shell nproc 2>/dev/null || echo 2)
WERROR     := $(if $(CI),ON,OFF)
SUDO       := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

# The Debian packages each goal uses. `deps` installs the missing ones of the
# goals named on the command line; a goal not named below (run, build,
# install) needs only the running set.
RUN_PACKAGES     := cmake make g++ gzip libsdl2-dev libx11-dev libwayland-dev libpng-dev xfonts-shinonome pcf2bdf
# The web edition's build (emscripten brings nodejs with it). The browser
# tests add the three engines, Chromium, Firefox ESR and WebKitGTK (its
# WebDriver and MiniBrowser, on an Xvfb screen); node's npm comes in their
# own rule below.
WEB_PACKAGES     := $(RUN_PACKAGES) emscripten node-acorn
BROWSER_PACKAGES := $(WEB_PACKAGES) chromium firefox-esr webkit2gtk-driver xvfb
# The classroom server: the machine's addresses (ip) and the QR code; its
# test reads the code back with zbarimg, in a network namespace of its own.
CLASS_PACKAGES   := $(WEB_PACKAGES) iproute2 qrencode
CLASS_TEST_PACKAGES := $(BROWSER_PACKAGES) $(CLASS_PACKAGES) zbar-tools
# Its bench: plain clients against it on a loopback of its own.
CLASS_BENCH_PACKAGES := python3 iproute2 util-linux qrencode
# `make check`: GoogleTest, and node for the page's side of the table text.
UNIT_PACKAGES    := $(RUN_PACKAGES) libgtest-dev libgmock-dev nodejs
X_PACKAGES       := libx11-dev xvfb xdotool xclip twm weston
BENCH_PACKAGES   := $(BROWSER_PACKAGES) $(X_PACKAGES) $(CLASS_BENCH_PACKAGES) libbenchmark-dev
FUZZ_PACKAGES    := $(RUN_PACKAGES) clang libclang-rt-14-dev
DEB_PACKAGES     := $(RUN_PACKAGES) build-essential debhelper dpkg-dev
# The screen reader walk: Orca over the browsers, speaking through
# speech-dispatcher to no sound device, on an accessibility bus of its own.
READER_PACKAGES  := orca speech-dispatcher at-spi2-core dbus dbus-x11 libglib2.0-bin locales libao4 \
                    xdotool xclip x11-utils openbox
# What tests/deb_check.sh and tests/install_check.sh use besides.
CHECK_PACKAGES   := lintian man-db desktop-file-utils appstream
TEST_PACKAGES    := $(CLASS_TEST_PACKAGES) $(X_PACKAGES) $(DEB_PACKAGES) $(CHECK_PACKAGES) $(READER_PACKAGES) \
                    libgtest-dev libgmock-dev libbenchmark-dev x11-apps x11-utils openbox

PACKAGES_test      := $(TEST_PACKAGES)
PACKAGES_check     := $(UNIT_PACKAGES)
PACKAGES_bench     := $(BENCH_PACKAGES)
PACKAGES_fuzz      := $(FUZZ_PACKAGES)
PACKAGES_web       := $(WEB_PACKAGES)
PACKAGES_serve     := $(WEB_PACKAGES)
PACKAGES_serve-class := $(CLASS_PACKAGES)
PACKAGES_bench-class := $(CLASS_BENCH_PACKAGES)
PACKAGES_test-web  := $(CLASS_TEST_PACKAGES) $(READER_PACKAGES)
PACKAGES_bench-web := $(BROWSER_PACKAGES)
PACKAGES_deb       := $(DEB_PACKAGES)
PACKAGES_test-deb  := $(DEB_PACKAGES) $(CHECK_PACKAGES)
PACKAGES_release   := $(WEB_PACKAGES) $(DEB_PACKAGES)
PACKAGES_test-release := $(CLASS_TEST_PACKAGES) $(DEB_PACKAGES)
PACKAGES := $(sort $(foreach goal,$(or $(MAKECMDGOALS),all),$(or $(PACKAGES_$(goal)),$(RUN_PACKAGES))))

PREFIX     ?= /usr/local
DESTDIR    ?=

DEB_DIR    := build-deb
# The package's file name, from debian/changelog and the machine's architecture.
DEB_VERSION = $(shell sed -n '1s/^[^(]*(\([^)]*\)).*/\1/p' debian/changelog)
DEB_NAME    = triangle-lesson_$(DEB_VERSION)_$(shell dpkg --print-architecture)
DEB         = $(DEB_DIR)/$(DEB_NAME).deb

.PHONY: all deps build run check test bench fuzz install uninstall clean web serve serve-class test-web bench-web \
        bench-class deb test-deb release test-release

all: build

deps:
	@missing=$$(for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'install ok installed' || echo $$p; \
	done); \
	if [ -n "$$missing" ]; then \
	  echo "Installing missing packages:" $$missing; \
	  $(SUDO) apt-get update && \
	  $(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $$missing; \
	fi

$(BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD) -DLESSON_WERROR=$(WERROR)

$(ASAN_BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(ASAN_BUILD) -DLESSON_WERROR=$(WERROR) -DLESSON_SANITIZE=ON -DLESSON_TESTS=ON \
	  -DLESSON_BENCH=OFF

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/triangle-lesson

# The quick loop after a change to the lesson's C++: the tests that need
# nothing but the build (ctest's label `unit`: no X server, no browser, no
# screen reader), with no display to reach. `make test` runs them too, with
# everything else.
check: deps $(BUILD)/CMakeCache.txt
	cmake -S . -B $(BUILD) -DLESSON_TESTS=ON >/dev/null
	cmake --build $(BUILD) -j $(JOBS) --target unit_tests
	cd $(BUILD) && env -u DISPLAY -u WAYLAND_DISPLAY ctest --output-on-failure -j $(JOBS) -L '^unit$$'

# The tests run twice: as built, and under AddressSanitizer and
# UndefinedBehaviorSanitizer. The build tree may have been configured without
# them (by `make run` on a machine without their packages): ON builds them or
# fails, never skips them. The benchmarks are built too, to keep them building.
test: deps $(BUILD)/CMakeCache.txt $(ASAN_BUILD)/CMakeCache.txt
	cmake -S . -B $(BUILD) -DLESSON_TESTS=ON -DLESSON_BENCH=ON >/dev/null
	cmake --build $(BUILD) -j $(JOBS)
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS)
	$(MAKE) test-web
	$(MAKE) test-deb test-release

bench: deps $(BUILD)/CMakeCache.txt
	cmake -S . -B $(BUILD) -DLESSON_BENCH=ON >/dev/null
	cmake --build $(BUILD) -j $(JOBS) --target benchmarks
	./$(BUILD)/bench/lesson_bench
	bench/window_bench.sh $(BUILD)
	./$(BUILD)/bench/replay_memory
	$(MAKE) bench-web
	$(MAKE) bench-class

FUZZ_SECONDS ?= 60
# Fuzzing needs clang and its libFuzzer runtime as well (FUZZ_PACKAGES).
fuzz: deps
	FUZZ_SECONDS=$(FUZZ_SECONDS) fuzz/run.sh

# The web edition: the same lesson in a page, in build-web/site/, and what a
# teacher hands out: the lesson in one file (build-web/triangle-lesson.html)
# and the site for a web host (build-web/triangle-lesson-site.zip). Its glyph
# table, its font and its icons come from the host build's tools.
web: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target generated_tables snapshot pagefont
	[ -f $(WEB_BUILD)/CMakeCache.txt ] || emcmake cmake -S web -B $(WEB_BUILD) \
	  -DLESSON_GENERATED_DIR=$(CURDIR)/$(BUILD)/generated -DLESSON_HOST_TOOLS=$(CURDIR)/$(BUILD) \
	  -DLESSON_WERROR=$(WERROR)
	cmake --build $(WEB_BUILD) -j $(JOBS)

serve: web
	@echo "The lesson is at http://127.0.0.1:$(WEB_PORT)/"
	cd $(WEB_BUILD)/site && python3 -m http.server $(WEB_PORT) --bind 127.0.0.1

# The site to the classroom's devices: on every address of the machine,
# each printed, with a QR code in the terminal and in a picture; the class's
# readouts gathered for the teacher's screen, whose address (with its key)
# only this terminal shows. CLASS_ADDRESS picks the address the QR code
# holds; CLASS_DB names the database (default: the user's data folder).
serve-class: web
	python3 web/classroom_server.py --site $(WEB_BUILD)/site --port $(CLASS_PORT) \
	  --qr $(WEB_BUILD)/classroom-qr.svg $(if $(CLASS_ADDRESS),--address $(CLASS_ADDRESS)) \
	  --teacher $(WEB_BUILD)/teacher $(if $(CLASS_DB),--db $(CLASS_DB))

tests/web/node_modules/.package-lock.json: tests/web/package.json tests/web/package-lock.json
	@command -v npm >/dev/null || { echo "Installing node and npm for the browser tests"; \
	  $(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends nodejs npm; }
	cd tests/web && npm ci --no-audit --no-fund

WEB_TEST_ENV := LESSON_SITE=$(CURDIR)/$(WEB_BUILD)/site LESSON_TEST_SITE=$(CURDIR)/$(WEB_BUILD)/test-site \
                LESSON_TEACHER=$(CURDIR)/$(WEB_BUILD)/teacher \
                LESSON_REFERENCE=$(CURDIR)/$(BUILD)/tests/web_reference \
                LESSON_CHECK_COST=$(CURDIR)/$(BUILD)/bench/check_cost

# The page's tests in the order tests/web/support/run_all.mjs lists them
# (`npm test` in tests/web runs the same): every *_test.py there (the one
# file's tool, the classroom server), every *.test.mjs in headless Chromium,
# then Firefox, WebKit and the one file in all three, a class of pupils'
# pages with the teacher's screen alone, the site's zip offline, and the
# screen reader walk last and alone. A new test file at
# the top of tests/web joins by its name alone.
test-web: build web tests/web/node_modules/.package-lock.json
	cd tests/web && $(WEB_TEST_ENV) node support/run_all.mjs

bench-web: build web tests/web/node_modules/.package-lock.json
	$(WEB_TEST_ENV) node bench/web_bench.mjs

# The classroom server under 300 simulated devices, in a network namespace
# of its own: the teacher's events' delay, its CPU beside a bare http.server,
# its memory over 50 classes, and no readout lost or doubled.
bench-class: deps
	python3 bench/class_bench.py

# The Debian package of the desktop program, from debian/ with debhelper, in
# a build tree of its own (build-deb/obj, without tests and benchmarks):
# build-deb/triangle-lesson_VERSION_ARCH.deb.
deb: deps
	mkdir -p $(DEB_DIR)
	dpkg-buildpackage --build=binary --no-sign --post-clean -j$(JOBS) \
	  --buildinfo-option=-u$(DEB_DIR) --buildinfo-file=$(DEB_DIR)/$(DEB_NAME).buildinfo \
	  --changes-option=-u$(DEB_DIR) --changes-file=$(DEB_DIR)/$(DEB_NAME).changes
	@echo "The package: $(DEB)  (install it with: sudo apt install ./$(DEB))"

# The package's contents, lintian, and an install and removal in a scratch root.
test-deb: deb
	tests/deb_check.sh $(DEB)

# What one computer makes for the whole school, each file named with the
# version (debian/changelog's): the one file, the site's zip, the package,
# the classroom server with the site beside it (python3 alone runs it), a
# text saying which is for what, and SHA256SUMS.
DIST := dist
release: web deb
	python3 tools/release.py --web $(WEB_BUILD) --deb $(DEB) --out $(DIST)

# dist/ as the school gets it: the checksums, the versions, the classroom
# server from a copy of dist/ with python3 alone (in a network namespace of
# its own), and the one file from dist/ in the three engines.
test-release: release tests/web/node_modules/.package-lock.json
	python3 tests/release_check.py $(DIST)
	cd tests/web && $(WEB_TEST_ENV) LESSON_ONE_FILE=$(CURDIR)/$(DIST)/triangle-lesson-$(DEB_VERSION).html \
	  node --test one_file.test.mjs

# DESTDIR and PREFIX as usual: make install DESTDIR=/tmp/tree PREFIX=/usr
install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix $(PREFIX)

# Removes what the last install put in place, as its manifest lists it.
uninstall:
	@[ -f $(BUILD)/install_manifest.txt ] || { echo "nothing installed from $(BUILD)"; exit 1; }
	xargs -r rm -fv -- < $(BUILD)/install_manifest.txt

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(WEB_BUILD) $(DEB_DIR) build-fuzz $(DIST)
