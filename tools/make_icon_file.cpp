// make_icon_file OUT.ico IMAGE.png...: an icon file whose images are the PNG files as they are,
// the form Windows reads since Vista, for the score sheet's resources.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

void Put16(std::string& out, unsigned value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}

void Put32(std::string& out, std::uint32_t value) {
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

std::uint32_t Big32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    }
    return value;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: make_icon_file OUT.ico IMAGE.png...\n");
        return 2;
    }
    std::vector<std::string> images;
    for (int i = 2; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
        // The signature, then IHDR with the width and height.
        if (!in.is_open() || bytes.size() < 24 || bytes.compare(1, 3, "PNG") != 0 ||
            bytes.compare(12, 4, "IHDR") != 0) {
            std::fprintf(stderr, "make_icon_file: %s: not a PNG file\n", argv[i]);
            return 1;
        }
        images.push_back(bytes);
    }
    std::string out;
    Put16(out, 0); // reserved
    Put16(out, 1); // an icon
    Put16(out, static_cast<unsigned>(images.size()));
    std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(images.size());
    for (const std::string& image : images) {
        const std::uint32_t width = Big32(image, 16);
        const std::uint32_t height = Big32(image, 20);
        out += static_cast<char>(width >= 256 ? 0 : width);
        out += static_cast<char>(height >= 256 ? 0 : height);
        out += '\0'; // no palette
        out += '\0';
        Put16(out, 1);  // planes
        Put16(out, 32); // bits per pixel
        Put32(out, static_cast<std::uint32_t>(image.size()));
        Put32(out, offset);
        offset += static_cast<std::uint32_t>(image.size());
    }
    for (const std::string& image : images) {
        out += image;
    }
    std::ofstream file(argv[1], std::ios::binary);
    file.write(out.data(), static_cast<std::streamsize>(out.size()));
    file.close();
    if (!file) {
        std::fprintf(stderr, "make_icon_file: %s: cannot write\n", argv[1]);
        return 1;
    }
    return 0;
}
