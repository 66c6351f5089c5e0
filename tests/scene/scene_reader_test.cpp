// Scene files read in a child process: a small file of each format family,
// readers that crash, hang or run out of memory on purpose (through the
// test-only reader scene_reader_hooks), the parent's checks of the reply,
// and base-colour textures.
#include "render_files.h"
#include "run_program.h"
#include "scene/scene_file.h"
#include "scene/scene_reader.h"
#include "scene/scene_wire.h"
#include "scene/texture_lookup.h"

#include <assimp/Exporter.hpp>
#include <assimp/material.h>
#include <assimp/scene.h>

#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imagebufalgo.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

using namespace krender;

namespace {

// Time enough for the reader to start on a busy machine.
SceneReaderLimits test_limits(double seconds = 60.0) {
    // 1 << 30 bytes is 1 GiB, which matches the "more than 1 GiB" refusals below. The default of
    // 60 s is the one the functions below use unless a test asks for less.
    SceneReaderLimits limits;
    limits.memory_bytes = std::uint64_t{1} << 30;
    limits.seconds = seconds;
    return limits;
}

// Runs the test reader, which acts on the hook words found in a file's content. Default limits
// apply unless the caller passes its own.
Scene read_with_hooks(const std::string& path, const SceneReaderLimits& limits = test_limits()) {
    return read_scene_in_child(path, limits, KELMORA_TEST_READER);
}

// Binary mode writes the bytes exactly as given, with no line-end translation.
void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Each chunk starts with a 6-byte header: a 2-byte id, then a 4-byte size that counts the header
// too. Both are copied in the machine's byte order. An empty payload gives a size of 6.
std::string chunk_3ds(std::uint16_t id, const std::string& data) {
    std::string chunk(6, '\0');
    const std::uint32_t size = static_cast<std::uint32_t>(6 + data.size());
    std::memcpy(&chunk[0], &id, 2);
    std::memcpy(&chunk[2], &size, 4);
    return chunk + data;
}

// Concatenates the in-memory bytes of each value. For example, bytes_of<float>({0, 0, 0}) is 12
// bytes.
template <typename T> std::string bytes_of(std::initializer_list<T> values) {
    std::string bytes;
    for (const T value : values) {
        bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
    }
    return bytes;
}

// One triangle, (0,0,0) (1,0,0) (0,1,0), in 3DS's chunks.
std::string triangle_3ds() {
    // The vertex chunk holds a 16-bit count of 3 and then nine floats. The face chunk holds a
    // count of 1, the indices 0, 1, 2, and a fourth 16-bit value, here 0.
    const std::string vertices = chunk_3ds(
        0x4110, bytes_of<std::uint16_t>({3}) + bytes_of<float>({0, 0, 0, 1, 0, 0, 0, 1, 0}));
    const std::string faces = chunk_3ds(0x4120, bytes_of<std::uint16_t>({1, 0, 1, 2, 0}));
    // The object's payload begins with the name "tri"; the explicit length of 4 keeps its
    // terminating null. Chunks nest by wrapping, so each outer size includes everything inside it.
    const std::string object =
        chunk_3ds(0x4000, std::string("tri\0", 4) + chunk_3ds(0x4100, vertices + faces));
    return chunk_3ds(0x4D4D, chunk_3ds(0x3D3D, object));
}

// 80 header bytes, a 32-bit triangle count of 1, twelve floats (the normal (0,0,1) and then the
// three corners) and 2 trailing bytes. That is 134 bytes in all.
std::string triangle_binary_stl() {
    return std::string(80, '\0') + bytes_of<std::uint32_t>({1}) +
           bytes_of<float>({0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0}) + std::string(2, '\0');
}

struct FormatCase {
    const char* file;
    std::string bytes;
};

// One small one-triangle file per format family. Each file name's extension gives its format.
std::vector<FormatCase> one_triangle_in_each_format() {
    // The geometry part of the COLLADA document, spliced into the full document below.
    const std::string collada_mesh =
        "<mesh><source id=\"p\"><float_array id=\"pa\" count=\"9\">0 0 0 1 0 0 0 1 0"
        "</float_array><technique_common><accessor source=\"#pa\" count=\"3\" stride=\"3\">"
        "<param name=\"X\" type=\"float\"/><param name=\"Y\" type=\"float\"/>"
        "<param name=\"Z\" type=\"float\"/></accessor></technique_common></source>"
        "<vertices id=\"v\"><input semantic=\"POSITION\" source=\"#p\"/></vertices>"
        "<triangles count=\"1\"><input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/>"
        "<p>0 1 2</p></triangles></mesh>";
    return {
        {"t.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"},
        {"t.ply", "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
                  "property float z\nelement face 1\nproperty list uchar int vertex_indices\n"
                  "end_header\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n"},
        {"t.gltf",
         "{\"asset\":{\"version\":\"2.0\"},\"scene\":0,\"scenes\":[{\"nodes\":[0]}],"
         "\"nodes\":[{\"mesh\":0}],\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":0}"
         "}]}],\"accessors\":[{\"bufferView\":0,\"componentType\":5126,\"count\":3,"
         "\"type\":\"VEC3\",\"min\":[0,0,0],\"max\":[1,1,0]}],\"bufferViews\":[{\"buffer\":0,"
         "\"byteLength\":36}],\"buffers\":[{\"byteLength\":36,\"uri\":\"data:application/"
         "octet-stream;base64,AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAgD8AAAAA\"}]}"},
        {"ascii.stl", "solid t\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\n"
                      "vertex 0 1 0\nendloop\nendfacet\nendsolid t\n"},
        {"binary.stl", triangle_binary_stl()},
        {"t.off", "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n"},
        {"t.dae", "<?xml version=\"1.0\"?><COLLADA xmlns=\"http://www.collada.org/2005/11/"
                  "COLLADASchema\" version=\"1.4.1\"><library_geometries><geometry id=\"g\">" +
                      collada_mesh +
                      "</geometry></library_geometries><library_visual_scenes><visual_scene "
                      "id=\"s\"><node id=\"n\"><instance_geometry url=\"#g\"/></node>"
                      "</visual_scene></library_visual_scenes><scene><instance_visual_scene "
                      "url=\"#s\"/></scene></COLLADA>"},
        {"t.x", "xof 0303txt 0032\nMesh {\n3;\n0.0;0.0;0.0;,\n1.0;0.0;0.0;,\n0.0;1.0;0.0;;\n1;\n"
                "3;0,1,2;;\n}\n"},
        {"t.amf", "<?xml version=\"1.0\"?><amf unit=\"millimeter\"><object id=\"0\"><mesh>"
                  "<vertices><vertex><coordinates><x>0</x><y>0</y><z>0</z></coordinates>"
                  "</vertex><vertex><coordinates><x>1</x><y>0</y><z>0</z></coordinates></vertex>"
                  "<vertex><coordinates><x>0</x><y>1</y><z>0</z></coordinates></vertex>"
                  "</vertices><volume><triangle><v1>0</v1><v2>1</v2><v3>2</v3></triangle>"
                  "</volume></mesh></object></amf>"},
        {"t.x3d", "<?xml version=\"1.0\"?><X3D version=\"3.3\"><Scene><Shape><IndexedFaceSet "
                  "coordIndex=\"0 1 2 -1\"><Coordinate point=\"0 0 0 1 0 0 0 1 0\"/>"
                  "</IndexedFaceSet></Shape></Scene></X3D>"},
        {"t.nff", "f 1 0 0 1 0 0 0\np 3\n0 0 0\n1 0 0\n0 1 0\n"},
        {"t.3ds", triangle_3ds()},
    };
}

} // namespace

// Every family must give one mesh of three indices. Its largest coordinate must be non-zero, so a
// triangle that collapsed to the origin would fail.
TEST(SceneReader, EachFormatFamilyGivesItsTriangle) {
    const ScratchFolder folder;
    for (const FormatCase& format : one_triangle_in_each_format()) {
        SCOPED_TRACE(format.file);
        write_file(folder.file(format.file), format.bytes);
        const Scene scene = read_with_hooks(folder.file(format.file));
        ASSERT_EQ(scene.meshes.size(), 1u);
        EXPECT_EQ(scene.meshes[0].indices.size(), 3u);
        float largest = 0.0f;
        for (const Vec3& p : scene.meshes[0].positions) {
            largest = std::max({largest, std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)});
        }
        EXPECT_GT(largest, 0.0f);
    }
}

// Assimp tells these by content: the name does not matter.
TEST(SceneReader, ContentNotNameChoosesTheFormat) {
    // Only these four are written under a .gltf name; each must still give its one mesh.
    const ScratchFolder folder;
    for (const FormatCase& format : one_triangle_in_each_format()) {
        const std::string name = format.file;
        if (name == "t.obj" || name == "t.off" || name == "t.dae" || name == "t.3ds") {
            SCOPED_TRACE(name);
            write_file(folder.file(name + ".gltf"), format.bytes);
            EXPECT_EQ(read_with_hooks(folder.file(name + ".gltf")).meshes.size(), 1u);
        }
    }
}

// Each fault word is the file's only line, and the test reader acts on it. Hang and spin get 3 s,
// so the timeout cases end quickly.
TEST(SceneReader, AFaultyReaderIsRefusedInOneLine) {
    const ScratchFolder folder;
    struct Fault {
        const char* word;
        double seconds;
        std::string message;
    };
    const std::vector<Fault> faults{
        {"kelmora-test-crash", 60, "cannot be read: the scene reader crashed (signal 11)"},
        {"kelmora-test-hang", 3, "reading took longer than 3 s"},
        {"kelmora-test-spin", 3, "reading took longer than 3 s"},
        {"kelmora-test-memory", 60, "reading needs more than 1 GiB"},
        {"kelmora-test-garbage", 60, "cannot be read: the scene reader's reply is malformed"},
        {"kelmora-test-reread", 60, "cannot be read: the scene reader started a reader of its own"},
    };
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.word);
        const std::string path = folder.file(std::string(fault.word) + ".obj");
        write_file(path, std::string(fault.word) + "\n");
        try {
            read_with_hooks(path, test_limits(fault.seconds));
            ADD_FAILURE() << "read";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()).rfind("scene " + path + ": " + fault.message, 0),
                      0u)
                << error.what();
            EXPECT_EQ(std::strchr(error.what(), '\n'), nullptr);
        }
    }
    // One file per fault is all the folder holds afterwards.
    EXPECT_EQ(folder.entries().size(), faults.size()); // nothing left behind
}

// Two readers that cannot start: a path in an empty folder (no such file), and the scene itself,
// which is not executable. The system's reason follows the reader path.
TEST(SceneReader, AReaderThatCannotBeRunIsRefusedInOneLine) {
    const ScratchFolder folder;
    const std::string scene = folder.file("t.obj");
    write_file(scene, "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    struct Case {
        std::string reader;
        std::string reason;
    };
    for (const Case& missing :
         std::vector<Case>{{folder.file("kelmora-scene-reader"), "No such file or directory"},
                           {scene, "Permission denied"}}) {
        try {
            read_scene_in_child(scene, test_limits(), missing.reader);
            ADD_FAILURE() << missing.reader << " ran";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(error.what(), "scene " + scene +
                                        ": cannot be read: cannot run the scene reader " +
                                        missing.reader + ": " + missing.reason);
        }
    }
}

// Run by hand, the reader says in one line what it is for. (Given a file, it
// would reply on descriptor 3, whatever that is in the process that runs it.)
TEST(SceneReader, TheReaderRunByHandSaysWhatItIsFor) {
    // With no arguments or with two, the real reader exits with code 2 and writes exactly one
    // usage line to standard error.
    for (const std::vector<std::string>& arguments :
         std::vector<std::vector<std::string>>{{}, {"a.obj", "b.obj"}}) {
        const ProgramResult result = run_program(KELMORA_SCENE_READER_EXE, arguments);
        EXPECT_EQ(result.exit_code, 2);
        EXPECT_NE(result.err.find("usage: "), std::string::npos) << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    }
}

// With standard input closed, the reply file is descriptor 0 in this
// process, and the reader's own standard input must still not be it.
TEST(SceneReader, ReadsWithStandardInputClosed) {
    const ScratchFolder folder;
    const std::string scene = folder.file("t.obj");
    write_file(scene, "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    // Closing descriptor 0 means the next descriptor opened in this process takes 0. No ASSERT
    // runs between the close and the dup2, so standard input is always restored for later tests.
    const int saved_input = dup(STDIN_FILENO);
    close(STDIN_FILENO);
    std::string problem;
    std::size_t meshes = 0;
    try {
        // Uses the default reader rather than the test reader. On failure, meshes stays 0 and the
        // expectation below prints the reason.
        meshes = read_scene_in_child(scene, test_limits()).meshes.size();
    } catch (const std::runtime_error& error) {
        problem = error.what();
    }
    dup2(saved_input, STDIN_FILENO);
    close(saved_input);
    EXPECT_EQ(meshes, 1u) << problem;
}

// Points and lines share one message. Unknown content and a cut-short glTF get distinct ones.
TEST(SceneReader, RefusalsAreInTheRenderersWords) {
    const ScratchFolder folder;
    const std::vector<FormatCase> files{
        {"points.ply", "ply\nformat ascii 1.0\nelement vertex 2\nproperty float x\nproperty "
                       "float y\nproperty float z\nend_header\n0 0 0\n1 1 1\n"},
        {"lines.obj", "v 0 0 0\nv 1 0 0\nl 1 2\n"},
        {"noise.bin", "this is not any kind of scene\n"},
        {"cut.gltf", "{\"asset\": "},
    };
    const std::vector<std::string> messages{
        "has no triangles (only points or lines)",
        "has no triangles (only points or lines)",
        "is not in a scene format kelmora-render reads (--help lists them)",
        "cannot be read: not a valid .gltf file, nor in another format kelmora-render reads",
    };
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string path = folder.file(files[i].file);
        write_file(path, files[i].bytes);
        try {
            read_with_hooks(path);
            ADD_FAILURE() << path << " read";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(error.what(), "scene " + path + ": " + messages[i]);
        }
    }
}

// Assimp's PLY reader sets aside eight bytes per value a list says it holds
// before reading any: this 80-byte file asks for 2.4 GB. The reader's memory
// limit turns that into a refusal, in seconds.
TEST(SceneReader, AFileThatAsksForGigabytesIsRefusedByTheMemoryLimit) {
    // The memory limit of test_limits turns this file into a refusal; the message must match
    // exactly.
    const std::string path = std::string(KELMORA_SCENE_DIR) + "/long-list.ply";
    try {
        read_with_hooks(path);
        ADD_FAILURE() << path << " read";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(error.what(), "scene " + path + ": reading needs more than 1 GiB");
    }
}

namespace {

// The valid baseline the wire tests break one field at a time. Every per-vertex array has three
// entries, the material uses texture 0, and that texture is three bytes that only need to survive
// the wire.
Scene one_textured_triangle() {
    Scene scene;
    Mesh mesh;
    mesh.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    mesh.normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    mesh.colours = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    mesh.uvs = {{0, 0}, {1, 0}, {0, 1}};
    mesh.indices = {0, 1, 2};
    scene.meshes.push_back(mesh);
    scene.textures.push_back({"a.png", {1, 2, 3}});
    Material material;
    material.texture = 0;
    scene.materials.push_back(material);
    return scene;
}

// Takes the reply by value, so callers can pass vectors built on the spot from iterator ranges.
void expect_malformed(std::vector<std::uint8_t> reply, const char* why) {
    EXPECT_THROW(decode_reply(reply.data(), reply.size()), MalformedReply) << why;
}

// The offset of the first byte of `bytes` within `reply`.
std::size_t offset_of(const std::vector<std::uint8_t>& reply, const std::string& bytes) {
    const auto* start = reinterpret_cast<const char*>(reply.data());
    return static_cast<std::size_t>(
        std::search(start, start + reply.size(), bytes.begin(), bytes.end()) - start);
}

} // namespace

TEST(SceneWire, AReplyRoundTrips) {
    const std::vector<std::uint8_t> reply = encode_scene_reply(one_textured_triangle());
    const SceneReply decoded = decode_reply(reply.data(), reply.size());
    ASSERT_EQ(decoded.scene.meshes.size(), 1u);
    EXPECT_EQ(decoded.scene.meshes[0].uvs[1].u, 1.0f);
    EXPECT_EQ(decoded.scene.meshes[0].colours[2].z, 1.0f);
    EXPECT_EQ(decoded.scene.textures[0].bytes.size(), 3u);
    Scene raw = one_textured_triangle();
    // Raw texels: 1×2 texels at four bytes each, which is the 8 bytes given. Width and height must
    // come back with the bytes.
    raw.textures[0] = {"embedded image 0", {1, 2, 3, 4, 5, 6, 7, 8}, 1, 2};
    const std::vector<std::uint8_t> raw_reply = encode_scene_reply(raw);
    const TextureSource texels = decode_reply(raw_reply.data(), raw_reply.size()).scene.textures[0];
    EXPECT_EQ(texels.raw_width, 1u);
    EXPECT_EQ(texels.raw_height, 2u);
    EXPECT_EQ(texels.bytes, raw.textures[0].bytes);
    // A scene reply decodes with an empty refusal.
    EXPECT_EQ(decode_reply(reply.data(), reply.size()).refusal, "");
    // The newline inside a refusal comes back as a space, which keeps the message to one line.
    const auto refusal = encode_refusal_reply("has no\ntriangles");
    EXPECT_EQ(decode_reply(refusal.data(), refusal.size()).refusal, "has no triangles");
}

TEST(SceneWire, TheParentTrustsNothing) {
    const std::vector<std::uint8_t> good = encode_scene_reply(one_textured_triangle());
    // Every proper prefix, down to the empty reply, must be refused.
    for (std::size_t cut = 0; cut < good.size(); ++cut) {
        expect_malformed({good.begin(), good.begin() + static_cast<long>(cut)}, "cut short");
    }
    // One extra byte after a complete reply is refused as well.
    auto longer = good;
    longer.push_back(0);
    expect_malformed(longer, "a byte after the end");

    // Each case rebuilds the baseline, so exactly one field is wrong. The encoder writes what it
    // is given and the decoder must catch it.
    Scene scene = one_textured_triangle();
    // With three vertices the valid indices are 0 to 2, so 3 is past the end.
    scene.meshes[0].indices[2] = 3;
    expect_malformed(encode_scene_reply(scene), "an index past the vertices");
    scene = one_textured_triangle();
    scene.meshes[0].positions[1].y = NAN;
    expect_malformed(encode_scene_reply(scene), "a NaN vertex");
    scene = one_textured_triangle();
    scene.meshes[0].uvs[0].v = INFINITY;
    expect_malformed(encode_scene_reply(scene), "an infinite texture coordinate");
    scene = one_textured_triangle();
    scene.materials[0].texture = 1;
    expect_malformed(encode_scene_reply(scene), "a texture that does not exist");
    scene = one_textured_triangle();
    scene.meshes[0].material = 1;
    expect_malformed(encode_scene_reply(scene), "a material that does not exist");
    scene = one_textured_triangle();
    // 1×1 raw texels need 4 bytes, but the texture still holds 3.
    scene.textures[0].raw_width = 1;
    scene.textures[0].raw_height = 1;
    expect_malformed(encode_scene_reply(scene), "three bytes for a texel of four");
    scene.textures[0].raw_width = 0;
    expect_malformed(encode_scene_reply(scene), "raw texels with a height but no width");
    // 4 << 17 = 524288 bytes, exactly 131072 × 1 texels at four bytes each. The byte count fits;
    // only the width of 131072 is over the limit.
    scene.textures[0] = {"embedded image 0", std::vector<std::uint8_t>(4 << 17), 1 << 17, 1};
    expect_malformed(encode_scene_reply(scene), "raw texels wider than a texture may be");

    // A vertex count of four billion, in a reply of a few hundred bytes.
    scene = one_textured_triangle();
    // A first vertex with distinct values, so its bytes can be found in the encoding.
    scene.meshes[0].positions[0] = {0.25f, 0.5f, 0.75f};
    auto huge = encode_scene_reply(scene);
    const std::string first_vertex = bytes_of<float>({0.25f, 0.5f, 0.75f});
    // The vertex count is taken to sit 13 bytes before the first position's bytes. Four 0xff bytes
    // make it 4294967295.
    const std::size_t count_at = offset_of(huge, first_vertex) - 13;
    std::memset(&huge[count_at], 0xff, 4);
    expect_malformed(huge, "a vertex count beyond the bytes");
}

namespace {

// A quad facing +z that fills the frame of a camera at z = 2 looking at it,
// textured with an image of one colour.
void write_textured_quad(const ScratchFolder& folder, const std::string& texture) {
    // A 10×10 quad at z = 0 made of two triangles, with texture coordinates that span 0 to 1. Its
    // material is grey 0.5 with a diffuse map.
    write_file(folder.file("quad.obj"), "mtllib quad.mtl\nv -5 -5 0\nv 5 -5 0\nv 5 5 0\n"
                                        "v -5 5 0\nvt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nusemtl t\n"
                                        "f 1/1 2/2 3/3\nf 1/1 3/3 4/4\n");
    write_file(folder.file("quad.mtl"), "newmtl t\nKd 0.5 0.5 0.5\nmap_Kd " + texture + "\n");
}

// A 4×4 image, three channels at 8 bits each, filled with one colour.
void write_orange_png(const std::string& path) {
    const float orange[3] = {1.0f, 0.5f, 0.0f};
    OIIO::ImageBuf image(OIIO::ImageSpec(4, 4, 3, OIIO::TypeDesc::UINT8));
    OIIO::ImageBufAlgo::fill(image, orange);
    ASSERT_TRUE(image.write(path));
}

} // namespace

// An 8×8 render at one sample per pixel. The centre pixel (4,4) falls on the quad.
TEST(SceneTextures, AMapKdTextureColoursTheQuad) {
    const ScratchFolder folder;
    write_orange_png(folder.file("orange.png"));
    write_textured_quad(folder, "orange.png");
    const std::vector<std::string> view{"--scene",   folder.file("quad.obj"),
                                        "--no-lens", "--eye",
                                        "0,0,2",     "--look-at",
                                        "0,0,0",     "--width",
                                        "8",         "--height",
                                        "8",         "--spp",
                                        "1"};
    const Pixels pixels = render_exr(folder, view);
    const float* centre = pixels.at(4, 4);
    EXPECT_GT(centre[0], 0.1f);
    // sRGB 0.5 is linear 0.214: green at about a fifth of red under the
    // warm sun, and no blue.
    EXPECT_NEAR(centre[1] / centre[0], 0.214f, 0.05f);
    // The texture has no blue at all, so blue is exactly 0.
    EXPECT_EQ(centre[2], 0.0f);
}

// A missing texture does not stop the render: it exits 0 and warns.
TEST(SceneTextures, AMissingTextureWarnsAndKeepsTheFlatColour) {
    const ScratchFolder folder;
    write_textured_quad(folder, "gone.png");
    const ProgramResult result =
        render({"--scene", folder.file("quad.obj"), "--no-lens", "--eye", "0,0,2", "--look-at",
                "0,0,0", "--width", "8", "--height", "8", "--spp", "1", "--out",
                folder.file("grey.exr"), "--exr-float"});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    // The warning names the path it tried and then the bare name it looked for beside the scene.
    EXPECT_NE(result.err.find("warning: scene " + folder.file("quad.obj") + ": texture " +
                              folder.file("gone.png") +
                              " not found, nor \"gone.png\" beside the scene"),
              std::string::npos)
        << result.err;
    const Pixels pixels = read_pixels(folder.file("grey.exr"));
    const float* centre = pixels.at(4, 4);
    EXPECT_GT(centre[0], 0.05f);
    EXPECT_GT(centre[1] / centre[0], 0.85f); // grey under a warm sun
}

namespace {

// A triangle with texture coordinates whose material's diffuse map is
// `diffuse_map` (a file name, or "*0" for `embedded`, which the scene then
// owns), written by Assimp's exporter in `format` ("assbin", "fbx",
// "collada", ...): files no one wrote by hand.
std::string exported_textured_triangle(const char* format, const char* diffuse_map,
                                       aiTexture* embedded = nullptr) {
    // mNumUVComponents of 2 makes the texture coordinates two-dimensional. An embedded texture
    // passed in is handed to the scene, which frees it with the rest.
    aiScene scene; // frees everything below
    scene.mRootNode = new aiNode();
    scene.mRootNode->mNumMeshes = 1;
    scene.mRootNode->mMeshes = new unsigned[1]{0};
    auto* mesh = new aiMesh();
    mesh->mNumVertices = 3;
    mesh->mVertices = new aiVector3D[3]{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    mesh->mNormals = new aiVector3D[3]{{0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    mesh->mTextureCoords[0] = new aiVector3D[3]{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    mesh->mNumUVComponents[0] = 2;
    mesh->mNumFaces = 1;
    mesh->mFaces = new aiFace[1];
    mesh->mFaces[0].mNumIndices = 3;
    mesh->mFaces[0].mIndices = new unsigned[3]{0, 1, 2};
    mesh->mPrimitiveTypes = aiPrimitiveType_TRIANGLE;
    scene.mNumMeshes = 1;
    scene.mMeshes = new aiMesh* [1] { mesh };
    auto* material = new aiMaterial();
    const aiString map(diffuse_map);
    material->AddProperty(&map, AI_MATKEY_TEXTURE_DIFFUSE(0));
    scene.mNumMaterials = 1;
    scene.mMaterials = new aiMaterial* [1] { material };
    if (embedded != nullptr) {
        scene.mNumTextures = 1;
        scene.mTextures = new aiTexture* [1] { embedded };
    }
    // The blob belongs to the exporter, so its bytes are copied into a string before the exporter
    // goes out of scope on return. A failed export gives an empty string, which callers check.
    Assimp::Exporter exporter;
    const aiExportDataBlob* blob = exporter.ExportToBlob(&scene, format);
    return blob == nullptr ? std::string()
                           : std::string(static_cast<const char*>(blob->data), blob->size);
}

// A raw 2x1 texture carried in the file (the left texel red, the right one
// blue), in Assimp's own binary dump of a scene, which keeps raw texels as
// they are.
std::string triangle_with_raw_texture() {
    auto* texture = new aiTexture();
    texture->mWidth = 2;
    // A non-zero height marks the texels as raw, not as a compressed image file.
    texture->mHeight = 1;
    texture->pcData = new aiTexel[2]{{0, 0, 255, 255}, {255, 0, 0, 255}}; // b, g, r, a
    return exported_textured_triangle("assbin", "*0", texture);
}

} // namespace

// The binary dump keeps the 2×1 size. open_textures then builds the lookup from the raw texels.
TEST(SceneTextures, ARawEmbeddedTextureIsSampled) {
    const ScratchFolder folder;
    const std::string bytes = triangle_with_raw_texture();
    ASSERT_FALSE(bytes.empty());
    write_file(folder.file("raw.assbin"), bytes);
    Scene scene = read_with_hooks(folder.file("raw.assbin"));
    ASSERT_EQ(scene.textures.size(), 1u);
    EXPECT_EQ(scene.textures[0].raw_width, 2u);
    EXPECT_EQ(scene.textures[0].raw_height, 1u);
    open_textures(scene, "raw.assbin", stderr);
    ASSERT_TRUE(scene.texture_lookup);
    ASSERT_EQ(scene.materials[0].texture, 0);
    // u = 0.25 lies in the left texel and u = 0.75 in the right one. 255 maps to exactly 1.
    const Vec3 left = scene.texture_lookup->colour(0, {0.25f, 0.5f});
    const Vec3 right = scene.texture_lookup->colour(0, {0.75f, 0.5f});
    EXPECT_EQ(left.x, 1.0f);
    EXPECT_EQ(left.z, 0.0f);
    EXPECT_EQ(right.x, 0.0f);
    EXPECT_EQ(right.z, 1.0f);
}

// A glTF image carried inside the file, as a data URI, read from memory.
TEST(SceneTextures, AnEmbeddedImageIsSampled) {
    const ScratchFolder folder;
    write_orange_png(folder.file("orange.png"));
    std::ifstream png(folder.file("orange.png"), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(png)), {});
    Scene scene = one_textured_triangle();
    // The PNG's bytes replace the baseline texture. open_textures decodes them from memory under
    // an embedded-image name.
    scene.textures[0] = {"embedded image 0", {bytes.begin(), bytes.end()}};
    open_textures(scene, "t.gltf", stderr);
    ASSERT_TRUE(scene.texture_lookup);
    const Vec3 colour = scene.texture_lookup->colour(0, {0.5f, 0.5f});
    EXPECT_EQ(colour.x, 1.0f);
    // Sampled at the centre of a one-colour image, so any point would give the same result.
    EXPECT_NEAR(colour.y, 0.216f, 0.001f); // sRGB 128/255
    EXPECT_EQ(colour.z, 0.0f);
}

// The diffuse maps of the formats artists exchange, as Assimp's exporter
// writes them: each names orange.png beside the scene file. (Its binary FBX
// writer makes files its own reader refuses, so FBX is the ASCII kind.)
TEST(SceneTextures, DiffuseMapsOfExchangeFormatsAreFollowed) {
    const ScratchFolder folder;
    write_orange_png(folder.file("orange.png"));
    // "fbxa" is the ASCII FBX writer; the others are collada, x, 3ds and glb2.
    const std::pair<const char*, const char*> exports[] = {
        {"fbxa", "t.fbx"}, {"collada", "t.dae"}, {"x", "t.x"}, {"3ds", "t.3ds"}, {"glb2", "t.glb"}};
    for (const auto& [format, file] : exports) {
        SCOPED_TRACE(file);
        const std::string bytes = exported_textured_triangle(format, "orange.png");
        ASSERT_FALSE(bytes.empty());
        const std::string path = folder.file(file);
        write_file(path, bytes);
        Scene scene = read_with_hooks(path);
        ASSERT_EQ(scene.meshes.size(), 1u);
        ASSERT_EQ(scene.meshes[0].indices.size(), 3u);
        // The material index is checked against the list before it is used.
        const std::uint32_t material = scene.meshes[0].material;
        ASSERT_LT(material, scene.materials.size());
        ASSERT_EQ(scene.materials[material].texture, 0);
        open_textures(scene, path, stderr);
        ASSERT_TRUE(scene.texture_lookup);
        // The image is one colour, so (0.25, 0.25) reads orange wherever it lands.
        const Vec3 colour = scene.texture_lookup->colour(0, {0.25f, 0.25f});
        EXPECT_EQ(colour.x, 1.0f);
        EXPECT_NEAR(colour.y, 0.216f, 0.001f); // sRGB 128/255
        EXPECT_EQ(colour.z, 0.0f);
    }
}
