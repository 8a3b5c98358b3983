# Two commands for a newcomer: `make run` opens the lesson, `make test` runs
# every test. Both install the Debian packages that are missing first.

BUILD      := build
ASAN_BUILD := build-asan
WEB_BUILD  := build-web
WEB_PORT   ?= 8000
JOBS       := $(shell nproc 2>/dev/null || echo 2)
WERROR     := $(if $(CI),ON,OFF)
SUDO       := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

PACKAGES := cmake make g++ pkg-config gzip libsdl2-dev libpng-dev \
            libgtest-dev libgmock-dev libbenchmark-dev xfonts-shinonome pcf2bdf \
            xvfb xdotool x11-apps x11-utils openbox libx11-dev \
            desktop-file-utils appstream emscripten node-acorn chromium

PREFIX     ?= /usr/local
DESTDIR    ?=

.PHONY: all deps build run test bench fuzz install uninstall clean web serve test-web bench-web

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
	cmake -S . -B $(ASAN_BUILD) -DLESSON_WERROR=$(WERROR) -DLESSON_SANITIZE=ON -DLESSON_BENCH=OFF

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/triangle-lesson

# The tests run twice: as built, and under AddressSanitizer and
# UndefinedBehaviorSanitizer.
test: build $(ASAN_BUILD)/CMakeCache.txt
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS)
	$(MAKE) test-web

bench: build
	cmake --build $(BUILD) -j $(JOBS) --target benchmarks
	./$(BUILD)/bench/lesson_bench
	bench/window_bench.sh $(BUILD)
	./$(BUILD)/bench/replay_memory
	$(MAKE) bench-web

FUZZ_SECONDS ?= 60
# Fuzzing needs clang and its libFuzzer runtime as well.
fuzz: PACKAGES += clang libclang-rt-14-dev
fuzz: deps
	FUZZ_SECONDS=$(FUZZ_SECONDS) fuzz/run.sh

# The web edition: the same lesson in a page, in build-web/site/. Its glyph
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

tests/web/node_modules/.package-lock.json: tests/web/package.json tests/web/package-lock.json
	@command -v npm >/dev/null || { echo "Installing node and npm for the browser tests"; \
	  $(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends nodejs npm; }
	cd tests/web && npm ci --no-audit --no-fund

WEB_TEST_ENV := LESSON_SITE=$(CURDIR)/$(WEB_BUILD)/site LESSON_TEST_SITE=$(CURDIR)/$(WEB_BUILD)/test-site \
                LESSON_REFERENCE=$(CURDIR)/$(BUILD)/tests/web_reference

# The page in headless Chromium, each moment held against the headless frame.
test-web: build web tests/web/node_modules/.package-lock.json
	cd tests/web && $(WEB_TEST_ENV) node --test --test-concurrency=3 *.test.mjs

bench-web: build web tests/web/node_modules/.package-lock.json
	cd tests/web && $(WEB_TEST_ENV) node bench.mjs

# DESTDIR and PREFIX as usual: make install DESTDIR=/tmp/tree PREFIX=/usr
install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix $(PREFIX)

# Removes what the last install put in place, as its manifest lists it.
uninstall:
	@[ -f $(BUILD)/install_manifest.txt ] || { echo "nothing installed from $(BUILD)"; exit 1; }
	xargs -r rm -fv -- < $(BUILD)/install_manifest.txt

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(WEB_BUILD) build-fuzz
