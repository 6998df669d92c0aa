// The writer's thread and the check of each load against what it wrote.

#include "writer_rig.h"

#include "facet_numbers.h"
#include "fixture_file.h"
#include "oracle.h"

#include <QFile>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

namespace WriterRig {

namespace {

// Spreads a number slot's index over 32 bits: the value it is written with.
quint32 mixed(quint32 x)
{
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    return x ^ (x >> 16);
}

// " 123.456789": from 100 to just below 1000, so always eleven characters;
// each version moves the value by 100, wrapping round within that range.
void appendNumber(QByteArray* out, int facet, int slot, int version)
{
    const quint32 span = 900000000;
    const quint32 millionths =
        100000000 + (mixed(quint32(facet * 12 + slot)) % span + 100000000u * quint32(version)) % span;
    char text[16];
    std::snprintf(text, sizeof text, " %u.%06u", millionths / 1000000, millionths % 1000000);
    out->append(text);
}

bool startsWith(const Facets& facets, const Facets& model, std::size_t count)
{
    return facets.size() == count && count <= model.size()
           && (count == 0 || std::memcmp(facets.data(), model.data(), count * sizeof(STL_Facet)) == 0);
}

// How `facets` differs from the first `count` facets of `model`.
QByteArray difference(const Facets& facets, const Facets& model, std::size_t count)
{
    const std::size_t common = std::min({facets.size(), model.size(), count});
    std::size_t same = 0;
    while (same < common && std::memcmp(&facets[same], &model[same], sizeof(STL_Facet)) == 0)
        ++same;
    QByteArray text = QByteArray::number(qulonglong(facets.size())) + " facets where the file held "
                      + QByteArray::number(qulonglong(count));
    if (same < common)
        text += "; first different facet " + QByteArray::number(qulonglong(same)) + "\n    loaded "
                + FacetNumbers::shown(facets[same]) + "\n    held   " + FacetNumbers::shown(model[same]);
    else
        text += "; the first " + QByteArray::number(qulonglong(same)) + " are the same";
    return text;
}

// The length of the state nearest to `facets` among those of `model`.
std::size_t nearestCount(const Facets& facets, const Facets& model, std::size_t fewest)
{
    return std::clamp(facets.size(), std::min(fewest, model.size()), model.size());
}

// How a model that no state holds differs from the state it comes closest to.
QByteArray tornFrom(const Facets& facets, const States& states)
{
    QByteArray text;
    for (std::size_t m = 0; m < states.models.size(); ++m) {
        const Facets& model = states.models[m];
        text += "\n  against version " + QByteArray::number(qulonglong(m + 1)) + ": "
                + difference(facets, model, nearestCount(facets, model, states.fewest));
    }
    return text;
}

// The index of a model whose first facets are exactly `facets`, or -1.
int heldBy(const Facets& facets, const States& states)
{
    for (std::size_t m = 0; m < states.models.size(); ++m) {
        const Facets& model = states.models[m];
        if (facets.size() >= states.fewest && (facets.size() - states.fewest) % states.step == 0
            && startsWith(facets, model, facets.size()))
            return int(m);
    }
    return -1;
}

}  // namespace

QByteArray modelText(int facets, int version)
{
    QByteArray text = QByteArray("solid writer").leftJustified(int(HeaderBytes) - 1, ' ') + '\n';
    text.reserve(int(HeaderBytes + FacetBytes * std::size_t(facets)));
    for (int f = 0; f < facets; ++f) {
        QByteArray facet = "  facet normal";
        int slot = 0;
        for (int n = 0; n < 3; ++n)
            appendNumber(&facet, f, slot++, version);
        QByteArray corners;
        for (int corner = 0; corner < 3; ++corner) {
            corners += "      vertex";
            for (int n = 0; n < 3; ++n)
                appendNumber(&corners, f, slot++, version);
            corners += '\n';
        }
        const QByteArray close = "    endloop\n  endfacet\n";
        // The padding goes where the reader looks for nothing.
        const int used = facet.size() + 1 + corners.size() + close.size();
        text += facet + '\n' + QByteArray("outer loop").rightJustified(int(FacetBytes) - used - 1, ' ') + '\n'
                + corners + close;
    }
    return text;
}

Writer::Writer(const QString& file, Script plan, Clock::time_point end)
    : path(QFile::encodeName(file)),
      script(std::move(plan)),
      until(end),
      size(std::size_t(script.versions.front().size()))
{
    thread = std::thread([this] { run(); });
}

Writer::~Writer()
{
    stop();
}

void Writer::stop()
{
    {
        const std::lock_guard<std::mutex> held(lock);
        stopping = true;
    }
    wake.notify_all();
    if (thread.joinable())
        thread.join();
}

void Writer::run()
{
    const int fd = ::open(path.constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        fail("open");
        return;
    }
    while (change(fd) && pauseDone()) {
    }
    ::close(fd);
}

bool Writer::pauseDone()
{
    std::unique_lock<std::mutex> held(lock);
    wake.wait_for(held, script.pause, [this] { return stopping; });
    return !stopping && Clock::now() < until;
}

bool Writer::fail(const char* call)
{
    const int error = errno;
    failed = QByteArray(call) + ": " + QByteArray(std::strerror(error));
    return false;
}

// Writes `count` bytes at `offset` in calls that end on multiples of the
// piece, so that while a call is under way the file's size grows only to
// those. `tally` counts what is written; without one the file is not the
// one at the path.
bool Writer::write(int fd, const char* bytes, std::size_t count, std::size_t offset,
                   std::atomic<std::size_t>* tally)
{
    while (count > 0) {
        const Call under(tally ? &calls : nullptr);
        const std::size_t part = std::min(count, script.piece - offset % script.piece);
        const ssize_t put = ::pwrite(fd, bytes, part, off_t(offset));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        if (tally)
            *tally += std::size_t(put);
        bytes += put;
        offset += std::size_t(put);
        count -= std::size_t(put);
    }
    return true;
}

bool Writer::change(int fd)
{
    const std::vector<QByteArray>& versions = script.versions;
    const std::size_t next = (version + 1) % versions.size();
    const QByteArray& whole = versions.back();
    switch (script.kind) {
    case Kind::RewriteInPlace: {
        if (!write(fd, versions[next].constData(), std::size_t(versions[next].size()), 0, &done))
            return fail("pwrite");
        const Call under(&calls);
        version = next;
        done = 0;
        ++changes;
        return true;
    }
    case Kind::TruncateAndRestore: {
        // Somewhere between the facet's header and its end: the file cut
        // there ends inside a facet.
        const std::size_t facets = (std::size_t(whole.size()) - HeaderBytes) / FacetBytes;
        const std::size_t cut = HeaderBytes + FacetBytes * (dice() % facets) + 64 + dice() % 160;
        {
            const Call under(&calls);
            if (::ftruncate(fd, off_t(cut)) != 0)
                return fail("ftruncate");
            size = cut;
        }
        if (!write(fd, whole.constData() + cut, std::size_t(whole.size()) - cut, cut, &size))
            return fail("pwrite");
        return true;
    }
    case Kind::Append: {
        const std::size_t from = size;
        const std::size_t end = from + AppendFacets * FacetBytes;
        if (end > std::size_t(whole.size()))
            return false;  // whole: nothing left to add
        if (!write(fd, whole.constData() + from, end - from, from, &size))
            return fail("pwrite");
        return true;
    }
    case Kind::Replace: {
        // Writing the new file does not touch the one at the path; the
        // rename alone is the change.
        const QByteArray fresh = path + ".new";
        const int out = ::open(fresh.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (out < 0)
            return fail("open");
        const bool written = write(out, versions[next].constData(), std::size_t(versions[next].size()), 0, nullptr);
        if (::close(out) != 0 || !written)
            return fail("write");
        const Call under(&calls);
        if (::rename(fresh.constData(), path.constData()) != 0)
            return fail("rename");
        version = next;
        ++changes;
        return true;
    }
    }
    return false;
}

Writer::Moment Writer::moment() const
{
    for (;;) {
        const Moment seen = {calls.load(), version.load(), done.load(), size.load(), changes.load()};
        // Read while a call was under way: only the count means anything.
        if (seen.calls % 2 == 1 || calls.load() == seen.calls)
            return seen;
    }
}

QByteArray Writer::textAt(const Moment& at) const
{
    const std::vector<QByteArray>& versions = script.versions;
    switch (script.kind) {
    case Kind::RewriteInPlace:
        return versions[(at.version + 1) % versions.size()].left(int(at.done))
               + versions[at.version].mid(int(at.done));
    case Kind::TruncateAndRestore:
    case Kind::Append:
        return versions.back().left(int(at.size));
    case Kind::Replace:
        return versions[at.version];
    }
    return {};
}

std::vector<Writer::Moment> Writer::stands(const Moment& before, const Moment& after, const Facets& model,
                                           const std::vector<Facets>& models) const
{
    if (before.calls == after.calls && before.calls % 2 == 0)
        return {before};
    if (script.kind != Kind::RewriteInPlace)
        return {};
    // The calls a running writer gets through in the moment between a load's
    // bracket and its first or last look at the file.
    using Count = long long;
    constexpr Count NearCalls = 64;
    const std::size_t bytes = std::size_t(script.versions.front().size());
    const Count callsPerChange = 2 * Count((bytes + script.piece - 1) / script.piece) + 2;
    std::vector<Moment> found;
    for (std::size_t change = before.changes; change <= after.changes; ++change) {
        const std::size_t from = change % script.versions.size();
        const Facets& next = models[(from + 1) % models.size()];
        std::size_t same = 0;
        while (same < std::min(model.size(), next.size())
               && std::memcmp(&model[same], &next[same], sizeof(STL_Facet)) == 0)
            ++same;
        // The call ended in the first facet unlike the next version, or in
        // the one before it when what it left of that one held no number.
        const std::size_t low = HeaderBytes + FacetBytes * (same > 0 ? same - 1 : 0);
        const std::size_t high = std::min(bytes, HeaderBytes + FacetBytes * (same + 1));
        for (std::size_t end = (low + script.piece - 1) / script.piece * script.piece; end < high;
             end += script.piece) {
            // The file holds this from just before the count reaches `at`
            // until just after; held up there through the load, the writer
            // came to it just before the load and left it just after.
            const Count at = Count(change) * callsPerChange + 2 * Count(end / script.piece);
            const bool cameJustBefore = before.calls <= at + 1 && at - before.calls <= NearCalls;
            const bool leftJustAfter = after.calls + 1 >= at && after.calls - at <= NearCalls;
            if (cameJustBefore && leftJustAfter)
                found.push_back({unsigned(at), from, end, bytes, change});
        }
    }
    return found;
}

QByteArray Tally::shown() const
{
    return QByteArray::number(loads) + " loads: " + QByteArray::number(trues) + " true, "
           + QByteArray::number(falses) + " false, " + QByteArray::number(torn) + " torn, "
           + QByteArray::number(changedByFalse) + " changed by a false, " + QByteArray::number(overlapped)
           + " while the file changed, " + QByteArray::number(midway) + " true while the writer stood still mid-change";
}

Tally loadWhileWriting(const QString& path, const Writer& writer, const States& states, int loads,
                       Clock::time_point until)
{
    // What Solid holds before the first load: no state of the file.
    const STL_Facet odd = FacetNumbers::facetOf({0.25, -0.5, 0.75, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    const Facets sentinel = {odd, odd};
    STL model;
    model.Solid = sentinel;
    // What a false must leave: the first `keptCount` facets of *kept.
    const Facets* kept = &sentinel;
    std::size_t keptCount = sentinel.size();

    // The model of what the file held while the writer stood still
    // mid-change, read by the plain reader.
    Facets midway;
    const QString scratch = path + QStringLiteral(".held");

    Tally tally;
    const auto fault = [&](int* count, const QByteArray& text) {
        ++*count;
        if (tally.firstFault.isEmpty())
            tally.firstFault = "load " + QByteArray::number(tally.loads) + ": " + text;
        model.Solid = sentinel;
        kept = &sentinel;
        keptCount = sentinel.size();
    };
    while (tally.loads < loads && Clock::now() < until) {
        const Writer::Moment before = writer.moment();
        const bool ok = model.OpenFile(path);
        const Writer::Moment after = writer.moment();
        ++tally.loads;
        const bool still = before.calls == after.calls && before.calls % 2 == 0;
        if (!still)
            ++tally.overlapped;
        if (!ok) {
            ++tally.falses;
            if (!startsWith(model.Solid, *kept, keptCount))
                fault(&tally.changedByFalse,
                      "false, yet Solid changed: " + difference(model.Solid, *kept, keptCount));
            continue;
        }
        ++tally.trues;
        const int held = heldBy(model.Solid, states);
        if (held >= 0) {
            kept = &states.models[std::size_t(held)];
            keptCount = model.Solid.size();
            continue;
        }
        // A writer held up between two calls leaves the file part old, part
        // new for as long as it stands: a state too, though no version. It
        // may have been held up from before the load's first look at the
        // file to after its last, though it moved before or after.
        bool stood = false;
        for (const Writer::Moment& at : writer.stands(before, after, model.Solid, states.models)) {
            midway.clear();
            stood = FixtureFile::write(scratch, writer.textAt(at)) && Oracle::OpenFile(scratch, &midway)
                    && startsWith(model.Solid, midway, midway.size());
            if (stood)
                break;
        }
        if (stood) {
            ++tally.midway;
            kept = &midway;
            keptCount = midway.size();
            continue;
        }
        fault(&tally.torn, "true with a model the file never held:" + tornFrom(model.Solid, states));
    }
    return tally;
}

}  // namespace WriterRig
