#include "scene/file_animation.h"

#include "common/errors.h"

#include <assimp/scene.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace krender {

namespace {

// Assimp's note for a file whose animation gives no rate for its ticks.
const double unstated_ticks_per_second = 25.0;
// A frame rate outside this is no frame rate a file would mean.
const double lowest_file_frame_rate = 1.0;
const double highest_file_frame_rate = 1000.0;

Matrix4 matrix_of(const aiMatrix4x4& source) {
    Matrix4 matrix;
    const float* values = source[0];
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column) {
            matrix.m[row][column] = values[row * 4 + column];
        }
    }
    return matrix;
}

double ticks_per_second(const aiAnimation& animation) {
    const double ticks = animation.mTicksPerSecond;
    return std::isfinite(ticks) && ticks > 0.0 ? ticks : unstated_ticks_per_second;
}

bool is_finite_value(const Vec3& v) {
    return is_finite(v);
}

bool is_finite_value(const Quaternion& q) {
    return std::isfinite(q.w) && std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z);
}

Vec3 value_of(const aiVectorKey& key) {
    return to_vec3(key.mValue);
}

Quaternion value_of(const aiQuatKey& key) {
    return {key.mValue.w, key.mValue.x, key.mValue.y, key.mValue.z};
}

// A channel's keys in seconds, in order of time, without those whose time or
// value is not a finite number; `rest` alone where none is left.
template <typename Out, typename In, typename Value>
std::vector<Out> keys_in_seconds(const In* keys, unsigned count, double ticks, Value rest) {
    std::vector<Out> out;
    for (unsigned i = 0; keys != nullptr && i < count; ++i) {
        const double seconds = keys[i].mTime / ticks;
        const Value value = value_of(keys[i]);
        if (std::isfinite(seconds) && is_finite_value(value)) {
            out.push_back({seconds, value});
        }
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const Out& a, const Out& b) { return a.seconds < b.seconds; });
    if (out.empty()) {
        out.push_back({0.0, rest});
    }
    return out;
}

bool has_channels(const aiScene& source) {
    for (unsigned a = 0; a < source.mNumAnimations; ++a) {
        if (source.mAnimations[a] != nullptr && source.mAnimations[a]->mNumChannels > 0) {
            return true;
        }
    }
    return false;
}

std::string metadata_text(const aiScene& source, const char* key) {
    aiString value;
    if (source.mMetaData == nullptr || !source.mMetaData->Get(key, value)) {
        return "";
    }
    return value.C_Str();
}

// One line of text to show: control characters become spaces.
std::string shown_name(const aiString& name) {
    std::string text = std::string(name.C_Str()).substr(0, longest_camera_name);
    for (char& c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            c = ' ';
        }
    }
    return text;
}

bool is_gltf(const aiScene& source) {
    return metadata_text(source, "SourceAsset_Format").rfind("glTF", 0) == 0;
}

// Assimp's glTF reader gives a camera's horizontal field of view as its
// vertical one times the aspect ratio (the vertical one alone where the file
// gives no ratio), which is not the angle: the angle is the one whose
// tangent grows by the ratio.
float gltf_horizontal_fov(const aiCamera& camera) {
    const auto aspect = static_cast<double>(camera.mAspect);
    if (!(aspect > 0.0) || !std::isfinite(aspect)) {
        return camera.mHorizontalFOV;
    }
    const double vertical = static_cast<double>(camera.mHorizontalFOV) / aspect;
    return static_cast<float>(2.0 * std::atan(aspect * std::tan(vertical / 2.0)));
}

// FBX is the format whose animation ticks are the file's own frames: the
// reader counts time in them, at the frame rate the file states.
void take_frame_rate(const aiScene& source, SceneAnimation& animation) {
    if (source.mNumAnimations == 0 || source.mAnimations[0] == nullptr ||
        metadata_text(source, "SourceAsset_Format").find("FBX") == std::string::npos) {
        return;
    }
    const double rate = source.mAnimations[0]->mTicksPerSecond;
    if (rate >= lowest_file_frame_rate && rate <= highest_file_frame_rate) {
        animation.frames_per_second = rate;
        animation.frame_rate_from_file = true;
    }
}

} // namespace

FileAnimation::FileAnimation(const aiScene& source, std::string name)
    : source_(source), name_(std::move(name)) {
    keeps_nodes_ = source.mNumCameras > 0 || has_channels(source);
    if (source.mNumCameras > most_scene_cameras) {
        fail("scene " + name_, "has more than " + std::to_string(most_scene_cameras) + " cameras");
    }
    add_channels();
    take_frame_rate(source, animation_);
}

// Every animation's channels play together; where two move the same node,
// the first one's does.
void FileAnimation::add_channels() {
    if (source_.mRootNode == nullptr) {
        return;
    }
    for (unsigned a = 0; a < source_.mNumAnimations; ++a) {
        const aiAnimation* animation = source_.mAnimations[a];
        for (unsigned c = 0; animation != nullptr && c < animation->mNumChannels; ++c) {
            const aiNodeAnim* channel = animation->mChannels[c];
            const aiNode* node =
                channel == nullptr ? nullptr : source_.mRootNode->FindNode(channel->mNodeName);
            if (node == nullptr || channel_of_.count(node) != 0) {
                continue;
            }
            if (std::max({channel->mNumPositionKeys, channel->mNumRotationKeys,
                          channel->mNumScalingKeys}) > most_channel_keys) {
                fail("scene " + name_, "has an animation with more than " +
                                           std::to_string(most_channel_keys) + " keys");
            }
            aiVector3D scale, position;
            aiQuaternion rotation;
            node->mTransformation.Decompose(scale, rotation, position);
            const double ticks = ticks_per_second(*animation);
            NodeChannel keys;
            keys.positions = keys_in_seconds<VectorKey>(
                channel->mPositionKeys, channel->mNumPositionKeys, ticks, to_vec3(position));
            keys.rotations = keys_in_seconds<RotationKey>(
                channel->mRotationKeys, channel->mNumRotationKeys, ticks,
                Quaternion{rotation.w, rotation.x, rotation.y, rotation.z});
            keys.scalings = keys_in_seconds<VectorKey>(
                channel->mScalingKeys, channel->mNumScalingKeys, ticks, to_vec3(scale));
            channel_of_[node] = static_cast<std::int32_t>(animation_.channels.size());
            animation_.channels.push_back(std::move(keys));
        }
    }
}

std::uint32_t FileAnimation::add_node(const aiNode& node, std::int32_t parent) {
    const auto index = static_cast<std::uint32_t>(animated_.size());
    const auto channel = channel_of_.find(&node);
    const std::int32_t channel_index = channel == channel_of_.end() ? -1 : channel->second;
    animated_.push_back(channel_index >= 0 ||
                        (parent >= 0 && animated_[static_cast<std::size_t>(parent)]));
    if (keeps_nodes_) {
        if (animation_.nodes.size() >= most_scene_nodes) {
            fail("scene " + name_, "has more than " + std::to_string(most_scene_nodes) +
                                       " nodes, and cameras or animation");
        }
        animation_.nodes.push_back({parent, matrix_of(node.mTransformation), channel_index});
        index_of_.emplace(&node, index);
    }
    return index;
}

void FileAnimation::add_mesh(const aiMesh& source, std::uint32_t mesh_index, std::uint32_t node) {
    AnimatedMesh mesh;
    mesh.mesh = mesh_index;
    mesh.node = node;
    mesh.positions.reserve(source.mNumVertices);
    for (unsigned i = 0; i < source.mNumVertices; ++i) {
        mesh.positions.push_back(to_vec3(source.mVertices[i]));
    }
    if (source.HasNormals()) {
        mesh.normals.reserve(source.mNumVertices);
        for (unsigned i = 0; i < source.mNumVertices; ++i) {
            const Vec3 normal = to_vec3(source.mNormals[i]);
            mesh.normals.push_back(is_finite(normal) ? normal : Vec3{});
        }
    }
    animation_.meshes.push_back(std::move(mesh));
}

// A camera whose node the tree lacks stands in the world's frame. glTF
// places a camera at its node's origin; Assimp's glTF reader copies the
// node's translation into the camera's position as well, which would count
// it twice.
void FileAnimation::add_cameras(Scene& scene) const {
    const bool from_gltf = is_gltf(source_);
    for (unsigned i = 0; i < source_.mNumCameras; ++i) {
        const aiCamera* source = source_.mCameras[i];
        if (source == nullptr) {
            continue;
        }
        SceneCamera camera;
        camera.name = shown_name(source->mName);
        const aiNode* node =
            source_.mRootNode == nullptr ? nullptr : source_.mRootNode->FindNode(source->mName);
        const auto found = index_of_.find(node);
        camera.node = found == index_of_.end() ? -1 : static_cast<std::int32_t>(found->second);
        camera.position = from_gltf ? Vec3{} : to_vec3(source->mPosition);
        camera.forward = to_vec3(source->mLookAt);
        camera.up = to_vec3(source->mUp);
        camera.horizontal_fov = from_gltf ? gltf_horizontal_fov(*source) : source->mHorizontalFOV;
        camera.aspect = source->mAspect;
        scene.cameras.push_back(std::move(camera));
    }
}

void FileAnimation::finish(Scene& scene) {
    add_cameras(scene);
    scene.animation = std::move(animation_);
}

} // namespace krender
