# The two commands a newcomer needs: `make run` and `make test`.
.PHONY: setup web host build run test bench clean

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

test: setup
	@bash scripts/test.sh

bench: build
	cmake --build build
	@bash bench/run.sh

clean:
	rm -rf build build-san web/dist web/dist-test web/e2e/screenshots
