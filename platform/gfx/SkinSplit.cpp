/*
 * Cuts a skinned triangle list into runs that each fit one bone palette. Influence lists are first
 * reduced to their strongest entries; faces are then taken in material order, and a run stays open
 * until the next face has another material or would overflow the palette. Vertices are emitted at
 * their first use within a run, so a run owns contiguous ranges of the output vertices and faces.
 * Two lookup tables, by bone and by input vertex, describe the open run and are undone when it
 * closes.
 */
#include "platform/gfx/SkinSplit.h"

#include <algorithm>
#include <numeric>

std::vector<SkinInfluence> SkinKeptInfluences(std::vector<SkinInfluence> list) {
    // Zero weights carry nothing; a bone named twice counts once. Sorting
    // by bone first keeps this linear-logarithmic for any number of entries.
    std::stable_sort(list.begin(), list.end(),
                     [](const SkinInfluence& a, const SkinInfluence& b) { return a.bone < b.bone; });
    std::vector<SkinInfluence> merged;
    for (const SkinInfluence& i : list) {
        // Written as a negation so that NaN weights are dropped along with zero and negative ones.
        if (!(i.weight > 0.0f)) continue;
        if (!merged.empty() && merged.back().bone == i.bone)
            merged.back().weight += i.weight;
        else
            merged.push_back(i);
    }
    // Stable, so among equal weights the lower bone number comes first and survives the cut.
    std::stable_sort(merged.begin(), merged.end(),
                     [](const SkinInfluence& a, const SkinInfluence& b) { return a.weight > b.weight; });
    // Weights 0.4, 0.2, 0.1, 0.1, 0.1, 0.1 total 1.0 and the first four keep 0.8, so they are
    // scaled by 1.25 to 0.5, 0.25, 0.125, 0.125.
    if (merged.size() > size_t(kSkinMaxInfluences)) {
        float total = 0, kept = 0;
        for (const auto& m : merged) total += m.weight;
        merged.resize(kSkinMaxInfluences);
        for (const auto& m : merged) kept += m.weight;
        if (kept > 0)
            for (auto& m : merged) m.weight *= total / kept;
    }
    return merged;
}

bool SkinSplit(const SkinSplitInput& in, SkinSplitResult& out, std::string& error) {
    out = SkinSplitResult();
    const size_t faces = in.indices.size() / 3;
    if (in.indices.size() % 3 != 0 || in.faceAttributes.size() != faces ||
        in.influences.size() != in.vertexCount) {
        error = "skin split: inconsistent input sizes";
        return false;
    }
    // The upper limit keeps palette slots within the uint8_t they are stored in.
    if (in.paletteSize < 1 || in.paletteSize > 255) {
        error = "skin split: palette size must be 1 to 255";
        return false;
    }
    for (uint32_t i : in.indices)
        if (i >= in.vertexCount) {
            error = "skin split: index out of range";
            return false;
        }

    std::vector<std::vector<SkinInfluence>> kept(in.vertexCount);
    for (uint32_t v = 0; v < in.vertexCount; ++v) {
        kept[v] = SkinKeptInfluences(in.influences[v]);
        out.maxInfluences = std::max(out.maxInfluences, uint32_t(kept[v].size()));
    }

    // Faces in material order, file order within a material.
    std::vector<uint32_t> order(faces);
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(),
                     [&](uint32_t a, uint32_t b) { return in.faceAttributes[a] < in.faceAttributes[b]; });

    // -1 marks a bone without a slot in the open run; UINT32_MAX below does the same for vertices.
    std::vector<int32_t> slotOfBone;        // per bone, in the open combination
    std::vector<uint32_t> newOfVertex(in.vertexCount, UINT32_MAX);
    std::vector<uint32_t> touched;           // vertices copied into the open combination
    SkinCombination* open = nullptr;

    // Resets just the entries the run used, so closing costs in proportion to the run and not to
    // the whole mesh.
    auto close = [&]() {
        if (!open) return;
        for (uint32_t b : open->bones) slotOfBone[b] = -1;
        for (uint32_t v : touched) newOfVertex[v] = UINT32_MAX;
        touched.clear();
        open = nullptr;
    };
    auto start = [&](uint32_t attrib) {
        out.combinations.emplace_back();
        // Appending may move earlier combinations, so the pointer is taken afresh here, the one
        // place that appends.
        open = &out.combinations.back();
        open->attribId = attrib;
        open->faceStart = uint32_t(out.indices.size() / 3);
        open->vertexStart = uint32_t(out.vertexSource.size());
    };

    for (uint32_t f : order) {
        const uint32_t attrib = in.faceAttributes[f];
        std::vector<uint32_t> needed;
        for (int c = 0; c < 3; ++c)
            for (const SkinInfluence& i : kept[in.indices[f * 3 + c]])
                if (std::find(needed.begin(), needed.end(), i.bone) == needed.end()) needed.push_back(i.bone);
        // Checked before a run is opened, because even an empty palette could not take this face.
        if (needed.size() > in.paletteSize) {
            error = "skin split: a face needs more bones than the palette holds";
            out = SkinSplitResult();
            return false;
        }
        for (uint32_t b : needed)
            if (b >= slotOfBone.size()) slotOfBone.resize(size_t(b) + 1, -1);
        if (open) {
            size_t extra = 0;
            for (uint32_t b : needed)
                if (slotOfBone[b] < 0) ++extra;
            // With a palette of 4, a run of 3 bones and a face bringing 2 new ones, 5 exceeds 4
            // and the run closes. That sets the slots back to -1, so the loop below gives the
            // face's bones new slots from 0.
            if (open->attribId != attrib || open->bones.size() + extra > in.paletteSize) close();
        }
        if (!open) start(attrib);
        for (uint32_t b : needed)
            if (slotOfBone[b] < 0) {
                slotOfBone[b] = int32_t(open->bones.size());
                open->bones.push_back(b);
            }
        for (int c = 0; c < 3; ++c) {
            const uint32_t v = in.indices[f * 3 + c];
            if (newOfVertex[v] == UINT32_MAX) {
                newOfVertex[v] = uint32_t(out.vertexSource.size());
                touched.push_back(v);
                out.vertexSource.push_back(v);
                std::array<uint8_t, kSkinMaxInfluences> idx{};
                std::array<float, kSkinMaxInfluences> w{};
                for (size_t k = 0; k < kept[v].size(); ++k) {
                    // The bone has a slot by now: the loop above assigned one to each bone this
                    // face needs.
                    idx[k] = uint8_t(slotOfBone[kept[v][k].bone]);
                    w[k] = kept[v][k].weight;
                }
                out.paletteIndices.push_back(idx);
                out.weights.push_back(w);
                ++open->vertexCount;
            }
            out.indices.push_back(newOfVertex[v]);
        }
        out.faceSource.push_back(f);
        ++open->faceCount;
    }
    close();
    return true;
}
