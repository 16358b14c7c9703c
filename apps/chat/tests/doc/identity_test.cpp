/*
 * Walks load_local_identity down its fallbacks: the device key, then the peer-id file in the data
 * directory, then a hash of user@host, and at last a random id. Each test makes the earlier
 * sources fail so that the one under test decides the id. Sources are passed in as functions and
 * paths, which keeps the real environment and home directory out of the results. The remaining
 * tests cover display names, initials, the choice of data directory and the generated ids.
 */
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "doc/identity.hpp"
#include "doc/ids.hpp"
#include "doc/paths.hpp"
#include "fixture.hpp"

namespace doc {
namespace {

namespace fs = std::filesystem;

// The map is copied into the lookup, so it may outlive the argument. A variable set to "" is
// returned as an empty string, not as missing, and the loader is tested on that difference.
EnvLookup env_of(std::map<std::string, std::string> vars) {
    return [vars](const char* name) -> std::optional<std::string> {
        auto found = vars.find(name);
        if (found == vars.end()) return std::nullopt;
        return found->second;
    };
}

// A directory with a random name, removed with its contents at scope end. Owner permissions are
// restored first because a locked directory could not be emptied, and errors are swallowed so that
// the destructor does not throw.
struct TempDir {
    fs::path path;
    TempDir() {
        path = fs::temp_directory_path() / ("doc_identity_" + new_uuid_simple());
        fs::create_directories(path);
    }
    ~TempDir() {
        std::error_code ignored;
        fs::permissions(path, fs::perms::owner_all, ignored);
        fs::remove_all(path, ignored);
    }
};

// A failing device source, which sends the loader on to the next fallback.
base::Result<device_identity::DeviceIdentity> no_device() {
    return base::error("no device key");
}

// Lower-case digits only; an empty string passes, so callers check the length separately.
bool is_hex(std::string_view s) {
    return s.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// The id is "u_" plus the first eight key bytes in hex: 00 1f a0 01 02 03 04 05 gives
// u_001fa00102030405, and the ninth byte, ff, does not appear. The colour comes from the whole key
// here, whereas the other roads take it from the id text.
TEST(doc_Identity, DeviceRoadUsesThePublicKey) {
    device_identity::DeviceIdentity device;
    // A name of blanks counts as no name, so the display name is taken from USER.
    device.device_name = "  \t ";
    device.public_key = {0x00, 0x1f, 0xa0, 0x01, 0x02, 0x03, 0x04, 0x05, 0xff};
    IdentitySources sources;
    // Captures the device by reference, so the rename further down is seen by the second load
    // without rebuilding the sources.
    sources.device = [&] { return base::Result<device_identity::DeviceIdentity>(device); };
    sources.env = env_of({{"USER", "jane.doe"}});
    LocalIdentity identity = load_local_identity(sources);
    EXPECT_EQ(identity.id, "u_001fa00102030405");
    EXPECT_EQ(identity.name, "Jane Doe");
    EXPECT_EQ(identity.initials, "JD");
    EXPECT_EQ(identity.color_idx, color_index(std::span<const std::uint8_t>(device.public_key)));

    device.device_name = " workstation\n";
    EXPECT_EQ(load_local_identity(sources).name, "workstation");
}

// Whatever usable text the file holds becomes the id, even without the "u_" prefix. A missing,
// blank or undecodable file is replaced by a newly generated id.
TEST(doc_Identity, PeerIdFileRoad) {
    struct Row {
        const char* name;
        std::optional<std::string> content;
        std::optional<std::string> expected;  // nothing: a fresh "u_" id
    };
    const std::vector<Row> rows = {
        {"trimmed", std::string(" u_abc \n"), "u_abc"},
        {"used as it is", std::string("hello"), "hello"},
        {"missing file", std::nullopt, std::nullopt},
        {"blank file", std::string(" \n"), std::nullopt},
        {"not UTF-8", std::string("\xFF\xFE"), std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir temp;
        // Two levels that do not exist yet in the missing-file row, so the loader has to create
        // the directories before it can store the id.
        fs::path dir = temp.path / "nested" / "data";
        if (row.content) {
            fs::create_directories(dir);
            std::ofstream(dir / "peer-id") << *row.content;
        }
        IdentitySources sources{no_device, env_of({}), dir, temp.path / "no-hostname"};
        LocalIdentity identity = load_local_identity(sources);
        if (row.expected) {
            EXPECT_EQ(identity.id, *row.expected);
        } else {
            // "u_" plus 32 hex digits. The file must then hold exactly this id with no newline
            // added, because a later start reads it back as the identity.
            ASSERT_EQ(identity.id.size(), 34u);
            EXPECT_EQ(identity.id.substr(0, 2), "u_");
            EXPECT_TRUE(is_hex(identity.id.substr(2)));
            std::ifstream in(dir / "peer-id");
            std::string stored((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
            EXPECT_EQ(stored, identity.id);
            EXPECT_EQ(load_local_identity(sources).id, identity.id);  // the same after a restart
        }
        EXPECT_EQ(identity.name, "You");
        EXPECT_EQ(identity.initials, local_initials("You"));
        EXPECT_EQ(identity.color_idx, color_index(identity.id));
    }
}

TEST(doc_Identity, UnwritableDataDirFallsToUserAndHost) {
    TempDir temp;
    // The data directory is placed beneath a regular file.
    std::ofstream(temp.path / "a-file")
        << "x";  // a directory below a file cannot be made, even by root
    IdentitySources sources{no_device, env_of({{"USER", "dev"}, {"HOSTNAME", "box"}}),
                            temp.path / "a-file" / "data", temp.path / "no-hostname"};
    char hex[17];
    // Sixteen digits with leading zeros, plus one byte for the terminator; without the padding a
    // small hash would give a shorter id.
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(fnv1a64("dev@box")));
    EXPECT_EQ(load_local_identity(sources).id, std::string("u_") + hex);
}

// The hostname file is trimmed, "  lab-3\n" becoming "lab-3", but environment values are hashed as
// they are. The '@' stays when the user is missing, so the host alone gives the key "@lab-3".
TEST(doc_Identity, UserAndHostRoad) {
    TempDir temp;
    std::ofstream(temp.path / "hostname") << "  lab-3\n";
    struct Row {
        const char* name;
        std::map<std::string, std::string> env;
        bool hostname_file;
        std::optional<std::string> key;  // nothing: random
    };
    const std::vector<Row> rows = {
        {"user and HOSTNAME", {{"USER", "dev"}, {"HOSTNAME", "box"}}, true, "dev@box"},
        {"USERNAME and the hostname file", {{"USERNAME", "ann"}}, true, "ann@lab-3"},
        {"empty HOSTNAME reads the file", {{"USER", "dev"}, {"HOSTNAME", ""}}, true, "dev@lab-3"},
        {"host only", {}, true, "@lab-3"},
        {"values are not trimmed", {{"USER", " dev"}, {"HOSTNAME", "box "}}, false, " dev@box "},
        {"nothing at all", {}, false, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // No data directory, so the peer-id file is left out of the search.
        IdentitySources sources{no_device, env_of(row.env), std::nullopt,
                                row.hostname_file ? temp.path / "hostname" : temp.path / "none"};
        // Loading twice tells a derived id from a random one: the hash repeats, while with no user
        // and no host each load makes a new id.
        LocalIdentity first = load_local_identity(sources);
        LocalIdentity second = load_local_identity(sources);
        if (row.key) {
            char hex[17];
            std::snprintf(hex, sizeof hex, "%016llx",
                          static_cast<unsigned long long>(fnv1a64(*row.key)));
            EXPECT_EQ(first.id, std::string("u_") + hex);
            EXPECT_EQ(second.id, first.id);
        } else {
            EXPECT_EQ(first.id.size(), 34u);
            EXPECT_NE(second.id, first.id);
        }
        EXPECT_EQ(first.color_idx, color_index(first.id));
    }
}

// Dots, dashes and underscores split words, and only the first letter of a word is raised, so
// "McDonald" keeps its inner capital. A blank USER still hides USERNAME, but one that is not UTF-8
// is passed over. Raising a letter may lengthen the name: "ß" becomes "SS".
TEST(doc_Identity, DisplayNames) {
    struct Row {
        std::map<std::string, std::string> env;
        std::string expected;
    };
    const std::vector<Row> rows = {
        {{{"USER", "jane.doe"}}, "Jane Doe"},
        {{{"USER", "mary-ann_smith"}}, "Mary Ann Smith"},
        {{{"USER", "McDonald"}}, "McDonald"},
        {{{"USER", "--"}}, "You"},
        {{{"USERNAME", "build_agent"}}, "Build Agent"},
        {{{"USER", " "}, {"USERNAME", "ignored"}}, "You"},
        {{{"USER", "\xFF"}, {"USERNAME", "fallback"}}, "Fallback"},
        {{{"USER", "ßtraße"}}, "SStraße"},
        {{}, "You"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.expected);
        EXPECT_EQ(local_display_name(env_of(row.env)), row.expected);
    }
    // Initials come from the first and last words, so "ada lovelace byron" gives AB and the middle
    // word is dropped.
    EXPECT_EQ(local_initials("Nora Holt"), "NH");
    EXPECT_EQ(local_initials("ada lovelace byron"), "AB");
    EXPECT_EQ(local_initials("  "), "Y");
    EXPECT_EQ(default_local_person(), (LocalIdentity{"u_me", "You", "YO", 0}));
}

TEST(doc_Identity, DataDirChoice) {
    auto some = [](const char* p) {
        return [p]() -> std::optional<fs::path> { return fs::path(p); };
    };
    auto none = []() -> std::optional<fs::path> { return std::nullopt; };
    struct Row {
        const char* name;
        DataDirSources sources;
        std::optional<fs::path> expected;
    };
    // An explicit directory wins and gets nothing appended, not even a normalised slash. The XDG
    // directory gets the application's folder, and the home directory gets .local/share before it.
    const std::vector<Row> rows = {
        {"PELK_CHAT_DATA as it is",
         {env_of({{"PELK_CHAT_DATA", "/x/y/"}}), some("/xdg"), some("/home/u")},
         "/x/y/"},
        {"empty PELK_CHAT_DATA is unset",
         {env_of({{"PELK_CHAT_DATA", ""}}), some("/xdg"), some("/h")},
         "/xdg/pelk-chat"},
        {"XDG data directory", {env_of({}), some("/xdg"), some("/h")}, "/xdg/pelk-chat"},
        {"home", {env_of({}), none, some("/h")}, "/h/.local/share/pelk-chat"},
        {"nothing", {env_of({}), none, none}, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(data_dir(row.sources), row.expected);
    }
    EXPECT_EQ(workspace_doc_path("/d"), fs::path("/d") / kWorkspaceDocFile);
}

TEST(doc_Identity, IdsAndHashes) {
    // Hashing nothing returns the FNV-1a 64-bit offset basis. Exact values are pinned because ids
    // and colours derived from them must not change between runs.
    EXPECT_EQ(fnv1a64(""), 0xcbf29ce484222325ULL);
    EXPECT_EQ(color_index(""), 5u);
    EXPECT_EQ(fnv1a64("a"), 0xaf63dc4c8601ec8cULL);
    std::string m = new_message_id(), c = new_channel_id(), k = new_category_id();
    EXPECT_EQ(m.size(), 34u);
    EXPECT_EQ(m.substr(0, 2), "m_");
    EXPECT_EQ(c.substr(0, 2), "c_");
    // Four characters of prefix plus 32 hex digits; the other ids have a two-character prefix and
    // so come to 34.
    EXPECT_EQ(k.size(), 36u);
    EXPECT_EQ(k.substr(0, 4), "cat_");
    EXPECT_TRUE(is_hex(m.substr(2)));
    // The version digit is the thirteenth hex digit of a UUID, so it sits at index 14 after the
    // prefix.
    EXPECT_EQ(m[2 + 12], '4');  // version 4
    EXPECT_NE(new_message_id(), m);
}

}  // namespace
}  // namespace doc
