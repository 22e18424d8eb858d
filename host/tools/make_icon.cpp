// Writes the host's icon group: 16, 24, 32, 48, 64 and 128 pixels, 32-bit colour with alpha.
// The mark is drawn here so no binary image has to live in the repository.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <vector>

namespace {

void put16(std::vector<std::uint8_t> &out, unsigned value)
{
    out.push_back(value & 0xFF);
    out.push_back((value >> 8) & 0xFF);
}

void put32(std::vector<std::uint8_t> &out, std::uint32_t value)
{
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

// Coverage of the shield at a point of the unit square (y down).
bool insideShield(double x, double y)
{
    const double dx = std::fabs(x - 0.5);
    if (y < 0.14 || y > 0.9)
        return false;
    if (y < 0.55)
        return dx < 0.36;
    // The lower half narrows to a point.
    return dx < 0.36 * (0.9 - y) / 0.35;
}

bool insideMark(double x, double y)
{
    // A white bar across the shield's upper part, the sign of a closed contact.
    return y > 0.36 && y < 0.46 && std::fabs(x - 0.5) < 0.2;
}

std::vector<std::uint8_t> image(int size)
{
    std::vector<std::uint8_t> out;
    put32(out, 40);
    put32(out, static_cast<std::uint32_t>(size));
    put32(out, static_cast<std::uint32_t>(size * 2)); // colour and mask
    put16(out, 1);
    put16(out, 32);
    put32(out, 0);
    put32(out, 0);
    put32(out, 0);
    put32(out, 0);
    put32(out, 0);
    put32(out, 0);
    const int samples = 4;
    for (int row = size - 1; row >= 0; --row) { // bottom-up
        for (int column = 0; column < size; ++column) {
            double shield = 0;
            double mark = 0;
            for (int sy = 0; sy < samples; ++sy)
                for (int sx = 0; sx < samples; ++sx) {
                    const double x = (column + (sx + 0.5) / samples) / size;
                    const double y = (row + (sy + 0.5) / samples) / size;
                    shield += insideShield(x, y);
                    mark += insideShield(x, y) && insideMark(x, y);
                }
            shield /= samples * samples;
            mark /= samples * samples;
            const double white = shield > 0 ? mark / shield : 0;
            // Blue shield (#1565C0) with the white mark.
            const auto blend = [white](int base) {
                return static_cast<std::uint8_t>(std::lround(base + (255 - base) * white));
            };
            out.push_back(blend(0xC0));
            out.push_back(blend(0x65));
            out.push_back(blend(0x15));
            out.push_back(static_cast<std::uint8_t>(std::lround(255 * shield)));
        }
    }
    const int maskStride = ((size + 31) / 32) * 4;
    out.insert(out.end(), static_cast<std::size_t>(maskStride * size), 0);
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_icon OUTPUT.ico\n");
        return 2;
    }
    const int sizes[] = {16, 24, 32, 48, 64, 128};
    std::vector<std::vector<std::uint8_t>> images;
    for (int size : sizes)
        images.push_back(image(size));
    std::vector<std::uint8_t> out;
    put16(out, 0);
    put16(out, 1);
    put16(out, static_cast<unsigned>(images.size()));
    std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(images.size());
    for (std::size_t i = 0; i < images.size(); ++i) {
        out.push_back(static_cast<std::uint8_t>(sizes[i] == 256 ? 0 : sizes[i]));
        out.push_back(static_cast<std::uint8_t>(sizes[i] == 256 ? 0 : sizes[i]));
        out.push_back(0);
        out.push_back(0);
        put16(out, 1);
        put16(out, 32);
        put32(out, static_cast<std::uint32_t>(images[i].size()));
        put32(out, offset);
        offset += static_cast<std::uint32_t>(images[i].size());
    }
    for (const auto &bytes : images)
        out.insert(out.end(), bytes.begin(), bytes.end());
    std::ofstream file(argv[1], std::ios::binary);
    file.write(reinterpret_cast<const char *>(out.data()), static_cast<std::streamsize>(out.size()));
    return file ? 0 : 1;
}
