# make demo: installs what it needs, builds, runs the rule on the demo practice.
# make test: installs what it needs, builds everything and runs every test.

LINUX_PACKAGES := cmake ninja-build g++ pkg-config libsqlite3-dev libpugixml-dev \
	nlohmann-json3-dev libcli11-dev libgtest-dev libgmock-dev libbenchmark-dev

BUILD := build/linux
HOST := $(BUILD)/apps/regola-host/regola-host

.PHONY: all deps build test demo clean

all: build

deps:
	@scripts/install-deps.sh $(LINUX_PACKAGES)

build: deps
	cmake --preset linux
	cmake --build --preset linux

test: build
	ctest --preset linux

demo: build
	$(HOST) run examples/mattina.json

clean:
	rm -rf build
