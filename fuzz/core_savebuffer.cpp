// Loads arbitrary bytes into a save buffer and reads them back as a stream
// of value forms chosen by the data itself: fixed-size values, texts,
// blocks, point lists, nested optional objects and object lists. Reads must
// stay inside the buffer and never allocate more than the input could
// hold; every object that loads must save and load again to the same bytes.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "Engine/core/SaveBuffer.h"

namespace {

// The 16-byte point form takes any type with double x and y.
struct Point2 {
    double x = 0, y = 0;
};

// A record shaped like the engine's saveables: a version byte, a point
// list, two 16-byte records, a count and a list of children (bounded depth).
struct Node : CSaveable {
    int8_t version = 0;
    std::vector<Point2> points;
    Point2 lo, hi;
    int32_t counter = 0;
    std::vector<std::unique_ptr<Node>> children;
    int depth = 0;

    int Save(CSaveBuffer* b) override {
        if (!b->Write1(uint8_t(version)) || !b->WritePointList(points) || !b->WritePoint2d(lo) ||
            !b->WritePoint2d(hi) || !b->Write4(counter)) {
            return 0;
        }
        std::vector<Node*> raw;
        for (auto& c : children) raw.push_back(c.get());
        return b->WriteObjectVector(raw);
    }

    int Load(CSaveBuffer* b) override {
        if (!b->Read1(version) || version > 0) return 0;
        if (!b->GetPointList(points) || !b->ReadPoint2d(lo) || !b->ReadPoint2d(hi) || !b->Read4(counter)) {
            return 0;
        }
        if (++depthGuard > 32) return 0;  // keep hostile nesting off the stack's end
        const bool ok = b->ReadObjectVector(children);
        --depthGuard;
        return ok;
    }

    static inline int depthGuard = 0;
};

// Whatever loaded saves, loads again and saves to the same bytes.
void RoundTrip(Node* node) {
    CSaveBuffer first;
    Check(first.WriteOptionalObject(node));
    CSaveBuffer reread;
    Check(reread.Assign(first.GetData(), first.GetSize()));
    std::unique_ptr<Node> copy;
    Node::depthGuard = 0;
    Check(reread.ReadOptionalObject(copy) && reread.Remaining() == 0);
    CSaveBuffer second;
    Check(second.WriteOptionalObject(copy.get()));
    Check(second.GetSize() == first.GetSize() &&
          std::memcmp(second.GetData(), first.GetData(), first.GetSize()) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    CSaveBuffer in;
    Check(in.Assign(data, uint32_t(size)));
    CSaveBuffer out;

    uint8_t op = 0;
    while (in.Read1(op)) {
        const uint32_t before = in.GetReadPos();
        switch (op % 12) {
            case 0: {
                uint32_t v;
                if (in.Read4(v)) Check(out.Write4(v));
                break;
            }
            case 1: {
                double v;
                if (in.Read8(v)) Check(out.Write8(v));
                break;
            }
            case 2: {
                Point2 p;
                if (in.ReadPoint2d(p)) Check(out.WritePoint2d(p));
                break;
            }
            case 3: {
                std::string text;
                if (in.ReadString(text)) Check(out.WriteString(text));
                break;
            }
            case 4: {
                WString text;
                if (in.ReadString(text)) Check(out.WriteString(text));
                break;
            }
            case 5: {
                std::vector<uint8_t> block;
                const int32_t n = in.ReadBlock(block);
                Check(n >= 0 && size_t(n) == block.size());
                Check(n <= int32_t(size));
                if (n > 0) Check(out.WriteBlock(block.data(), uint32_t(n)));
                break;
            }
            case 6: {
                std::vector<Point2> points;
                if (in.GetPointList(points)) {
                    Check(points.size() <= size / 16);
                    Check(out.WritePointList(points));
                }
                break;
            }
            case 7: {
                std::unique_ptr<Node> node;
                Node::depthGuard = 0;
                if (in.ReadOptionalObject(node)) {
                    Check(out.WriteOptionalObject(node.get()));
                    RoundTrip(node.get());
                }
                break;
            }
            case 8: {
                std::vector<std::unique_ptr<Node>> nodes;
                Node::depthGuard = 0;
                if (in.ReadObjectVector(nodes)) {
                    std::vector<Node*> raw;
                    for (auto& n : nodes) {
                        raw.push_back(n.get());
                        RoundTrip(n.get());
                    }
                    Check(out.WriteObjectVector(raw));
                }
                break;
            }
            case 9: {
                uint8_t record[128];
                if (in.GetBlock128(record)) Check(out.PutBlock128(record));
                break;
            }
            case 10: {
                float x, y, z;
                if (in.Read12(x, y, z)) Check(out.Write12(x, y, z));
                break;
            }
            default:
                in.Skip(op);
                break;
        }
        Check(in.GetReadPos() >= before && in.GetReadPos() <= in.GetSize());
    }
    return 0;
}
