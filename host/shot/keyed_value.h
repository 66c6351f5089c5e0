// Values that change over a shot, as command-line flags give them:
//
//   --amount 0.75                    the same on every frame
//   --amount 0@1,0.75@48             keys VALUE@FRAME, in frame order
//   --amount 0@1,0.75@48:ease        the same keys, eased in and out
//   --eye 0,1,5@1,2,1,5@48           a vector: X,Y,Z@FRAME per key
//
// Between two keys the value moves from one to the other; before the first
// key it is the first key's value, after the last the last's. The motion
// between keys is set for the whole flag by a suffix: ":linear" (the
// default), ":ease" (slow out of each key and slow into the next:
// smoothstep, 3t^2 - 2t^3), ":ease-in" (slow out of each key: t^2) or
// ":ease-out" (slow into the next key: 1 - (1 - t)^2).
//
// The value at a frame is exact and the same on every machine: on a key's
// frame it is the key's value, bit for bit; between keys it is worked out in
// double precision and rounded to float once.
#ifndef KELMORA_RENDER_SHOT_KEYED_VALUE_H
#define KELMORA_RENDER_SHOT_KEYED_VALUE_H

#include "common/vec3.h"

#include <cstddef>
#include <string>
#include <vector>

namespace krender {

enum class Easing { linear, ease, ease_in, ease_out };

// A value of one or more floats, constant or keyed.
class KeyedValue {
  public:
    using Components = std::vector<float>;
    struct Key {
        int frame = 0;
        Components value;
    };

    // Reads `text` as a value of `components` floats, constant or keyed.
    // Throws UsageError ("FLAG: ...") for a bad number or frame, keys out of
    // frame order or on the same frame, a non-finite key value, or an easing
    // without keys. A constant value is read as the flag has always read it
    // (any float).
    static KeyedValue parse(const std::string& flag, const std::string& text,
                            std::size_t components);

    // Whether the text gave keys (VALUE@FRAME) rather than one value.
    bool keyed() const { return keyed_; }
    Easing easing() const { return easing_; }
    // The keys in frame order; a constant value is one key at frame 0.
    const std::vector<Key>& keys() const { return keys_; }

    Components at(int frame) const;
    // The value at `frame` as constant text for the same flag, each float the
    // shortest text that reads back as the same bits ("0.375", "1,2,5").
    std::string text_at(int frame) const;

  private:
    std::vector<Key> keys_;
    Easing easing_ = Easing::linear;
    bool keyed_ = false;
};

// The easing's share of the way from one key to the next at `t` (0 to 1)
// of the frames between them.
double eased(Easing easing, double t);

// A keyed float flag (--amount, --focal, ...).
struct KeyedFloat {
    KeyedValue value;
    float at(int frame) const { return value.at(frame)[0]; }
    std::string text_at(int frame) const { return value.text_at(frame); }
};

// A keyed vector flag (--eye, --look-at, --up).
struct KeyedVec3 {
    KeyedValue value;
    Vec3 at(int frame) const;
    std::string text_at(int frame) const { return value.text_at(frame); }
};

KeyedFloat parse_keyed_float(const std::string& flag, const std::string& text);
KeyedVec3 parse_keyed_vec3(const std::string& flag, const std::string& text);

} // namespace krender

#endif
