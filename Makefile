# The two commands a newcomer needs: `make run` and `make test`.
.PHONY: setup web host build run run-relay test fuzz bench clean install package

setup:
	@bash scripts/setup.sh

web: setup
	cd web && npm run build

# Only the program itself: the tests are built by `make test`, with sanitizers.
host: web
	cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build build --target sorbel

build: host

run: build
	./build/host/sorbel

# The program as a desktop program under PREFIX (DESTDIR works too), and as a .deb in build/.
PREFIX ?= /usr/local
install: build
	cmake --install build --prefix "$(PREFIX)" --component sorbel

package: build
	cd build && cpack -G DEB

# Our own relay on every interface, port 8787, keeping its data in relay-data/.
run-relay:
	cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build build --target sorbel-relay
	./build/relay/sorbel-relay --listen 0.0.0.0:8787 --data relay-data

# A long libFuzzer run of the relay's message codec (clang, build-fuzz/).
fuzz:
	@bash scripts/fuzz.sh 1000000

test: setup
	@bash scripts/test.sh

bench: build
	cmake --build build
	@bash bench/run.sh

clean:
	rm -rf build build-san build-fuzz web/dist web/dist-test web/dist-bench web/dist-bench-release web/e2e/screenshots
