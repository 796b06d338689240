// Replays inputs through the fuzz target's entry point without libFuzzer, so
// every build (any compiler, the arm builds under qemu and the sanitizer
// builds among them) runs the decoder on the corpus:
//   tuio_corpus_replay DIR_OR_FILE...
// Each file is one input; a crash or a sanitizer report fails the run.
//
// Large-file interfaces on 32-bit systems too: a 64-bit file system's
// directory offsets and inode numbers do not fit the old ones (readdir
// then fails with EOVERFLOW, as seen for armhf under qemu).
#define _FILE_OFFSET_BITS 64
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

void addInputs(const std::string& path, std::vector<std::string>& inputs) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return;
    if (!S_ISDIR(st.st_mode)) {
        inputs.push_back(path);
        return;
    }
    DIR* dir = opendir(path.c_str());
    if (dir == nullptr) return;
    std::vector<std::string> names;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(path + "/" + name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) addInputs(name, inputs);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> inputs;
    for (int i = 1; i < argc; ++i) addInputs(argv[i], inputs);
    if (inputs.empty()) {
        std::fprintf(stderr, "tuio_corpus_replay: no inputs in the paths given\n");
        return 1;
    }
    for (const std::string& input : inputs) {
        std::ifstream in(input, std::ios::binary);
        const std::vector<char> bytes{std::istreambuf_iterator<char>(in),
                                      std::istreambuf_iterator<char>()};
        std::printf("%s: %zu bytes\n", input.c_str(), bytes.size());
        std::fflush(stdout);
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }
    std::printf("%zu inputs decoded\n", inputs.size());
    return 0;
}
