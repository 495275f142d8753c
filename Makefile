# The two commands a newcomer needs: `make run` and `make test`.
.PHONY: setup web host build run test bench clean

setup:
	@bash scripts/setup.sh

web: setup
	cd web && npm run build

host: web
	cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build build

build: host

run: build
	./build/host/sorbel

test: setup
	@bash scripts/test.sh

bench: build
	@bash bench/run.sh

clean:
	rm -rf build build-san web/dist web/dist-test web/e2e/screenshots
