// Replays a fuzz target's seed corpus, so that a compiler without libFuzzer (g++) can run
// every target over its seeds as a regression test: an input that once crashed a target is
// kept in its seeds and must stay harmless.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv)
{
    namespace fs = std::filesystem;
    std::size_t inputs = 0;
    // The empty input first: every target must take it.
    LLVMFuzzerTestOneInput(nullptr, 0);
    ++inputs;
    for (int i = 1; i < argc; ++i) {
        std::error_code ec;
        if (!fs::exists(argv[i], ec)) {
            std::fprintf(stderr, "no such seed folder or file: %s\n", argv[i]);
            return 2;
        }
        std::vector<fs::path> files;
        if (fs::is_directory(argv[i]))
            for (const auto& e : fs::recursive_directory_iterator(argv[i]))
                if (e.is_regular_file())
                    files.push_back(e.path());
        if (fs::is_regular_file(argv[i]))
            files.push_back(argv[i]);
        for (const auto& f : files) {
            std::ifstream in(f, std::ios::binary);
            std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
            // A copy of exactly its size, so that a read past the end is caught.
            auto* data = new std::uint8_t[bytes.size() ? bytes.size() : 1];
            std::copy(bytes.begin(), bytes.end(), data);
            LLVMFuzzerTestOneInput(data, bytes.size());
            delete[] data;
            ++inputs;
        }
    }
    std::printf("%zu inputs replayed\n", inputs);
    return 0;
}
