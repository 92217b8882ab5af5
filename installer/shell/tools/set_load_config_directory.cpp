// Build-time tool: points entry 10 of a 64-bit PE image's data directory, the load configuration, at the
// section .loadcfg, sized by the structure's own Size field, and brings the header's checksum up to date.
// GNU ld leaves that entry empty whatever the image holds. Usage: set_load_config_directory IMAGE.exe
#include <cstdint>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view load_config_section = ".loadcfg";
constexpr std::size_t load_config_entry = 10;

std::uint32_t read_u32(const std::string& image, std::size_t offset) {
    std::uint32_t value = 0;
    for (std::size_t byte = 0; byte < 4; ++byte)
        value |= std::uint32_t(static_cast<unsigned char>(image[offset + byte])) << (8 * byte);
    return value;
}

std::uint16_t read_u16(const std::string& image, std::size_t offset) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(image[offset]) |
                                      static_cast<unsigned char>(image[offset + 1]) << 8);
}

void write_u32(std::string& image, std::size_t offset, std::uint32_t value) {
    for (std::size_t byte = 0; byte < 4; ++byte)
        image[offset + byte] = static_cast<char>(value >> (8 * byte));
}

// The PE checksum: the 16-bit one's-complement sum of the file, its own field counted as zero, plus its
// length.
std::uint32_t pe_checksum(const std::string& image, std::size_t checksum_offset) {
    std::uint64_t sum = 0;
    for (std::size_t offset = 0; offset < image.size(); offset += 2) {
        if (offset == checksum_offset || offset == checksum_offset + 2)
            continue;
        const std::uint16_t word =
            offset + 1 < image.size() ? read_u16(image, offset)
                                      : static_cast<std::uint16_t>(static_cast<unsigned char>(image[offset]));
        sum += word;
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint32_t>(sum + image.size());
}

// Points the load-configuration entry at the section; a description of what is wrong otherwise.
std::optional<std::string> set_load_config_directory(std::string& image) {
    if (image.size() < 0x40 || image.compare(0, 2, "MZ") != 0)
        return "not a PE image";
    const std::size_t pe = read_u32(image, 0x3C);
    if (pe + 24 > image.size() || image.compare(pe, 4, std::string_view("PE\0\0", 4)) != 0)
        return "no PE signature";
    const std::size_t sections = read_u16(image, pe + 6);
    const std::size_t optional_size = read_u16(image, pe + 20);
    const std::size_t optional = pe + 24;
    const std::size_t section_table = optional + optional_size;
    if (section_table + 40 * sections > image.size() || optional_size < 112 + 8 * (load_config_entry + 1))
        return "the headers are cut short";
    if (read_u16(image, optional) != 0x20B)
        return "not a PE32+ (64-bit) image";
    if (read_u32(image, optional + 108) <= load_config_entry)
        return "the data directory has no load-configuration entry";

    for (std::size_t index = 0; index < sections; ++index) {
        const std::size_t header = section_table + 40 * index;
        const std::string name = image.substr(header, 8).c_str();
        if (name != load_config_section)
            continue;
        const std::uint32_t virtual_size = read_u32(image, header + 8);
        const std::uint32_t address = read_u32(image, header + 12);
        const std::uint32_t raw_size = read_u32(image, header + 16);
        const std::uint32_t raw_offset = read_u32(image, header + 20);
        if (raw_size < 4 || std::size_t(raw_offset) + raw_size > image.size())
            return "the section " + name + " holds no data";
        const std::uint32_t structure_size = read_u32(image, raw_offset);
        if (structure_size < 4 || structure_size > virtual_size || structure_size > raw_size)
            return "the load configuration's Size (" + std::to_string(structure_size) +
                   ") does not fit its section";
        const std::size_t entry = optional + 112 + 8 * load_config_entry;
        write_u32(image, entry, address);
        write_u32(image, entry + 4, structure_size);
        const std::size_t checksum = optional + 64;
        write_u32(image, checksum, pe_checksum(image, checksum));
        return std::nullopt;
    }
    return "no section " + std::string(load_config_section);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: set_load_config_directory IMAGE.exe\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::cerr << "set_load_config_directory: cannot read " << argv[1] << '\n';
        return 1;
    }
    std::string image{std::istreambuf_iterator<char>(in), {}};
    in.close();
    if (auto failure = set_load_config_directory(image)) {
        std::cerr << "set_load_config_directory: " << argv[1] << ": " << *failure << '\n';
        return 1;
    }
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(image.data(), static_cast<std::streamsize>(image.size()));
    return out ? 0 : 1;
}
