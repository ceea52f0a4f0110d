# Two commands: `make run` and `make test`. Both install what is missing,
# configure, build and assemble the program folder build/zarn/.
BUILD ?= build
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: all deps configure build run test bench sheet clean

all: build

deps:
	@bash scripts/install-deps.sh

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

configure: deps $(BUILD)/build.ninja

build: configure
	cmake --build $(BUILD)

run: build
	cd $(BUILD)/zarn && ./zarn

test: build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure

bench: build
	bash bench/run.sh $(BUILD)

sheet: build
	bash tools/contact-sheet.sh $(BUILD)/zarn/GRAPHICS $(BUILD)/contact-sheet.png

clean:
	rm -rf $(BUILD)
