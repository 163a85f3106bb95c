// The failure boundary of the C interface. Inside, the library reports
// running out of memory by throwing (std::bad_alloc from its containers and
// arenas); no exception may leave an `extern "C"` function, whose callers
// are C code, nor unwind through the C frames of a dependency (expat calls
// our callbacks). Every entry of the interface runs its work through
// `boundary` (or `boundaryVoid`, `boundaryCode`), which turns whatever was
// thrown into the entry's documented error value:
//
//     xmlDocPtr xmlCopyDoc(xmlDocPtr doc, int recursive) {
//         return core::boundary<xmlDocPtr>(nullptr, [&] { return copyDocument(doc, recursive); });
//     }
//
// The XML engine guards each of expat's callbacks the same way and turns a
// failure into a stopped parse (xml/engine.cpp); the push contexts' feed is
// guarded once for XML and HTML (core::feedContext).
//
// The work must leave nothing allocated when it throws: what it holds is
// owned by RAII objects inside the lambda, or by records that the caller
// frees (a context, a document) and that stay freeable after a failure.
#pragma once

#include <exception>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace xmllib::core {

// Why a piece of work failed at the boundary.
enum class Failure {
    OutOfMemory,  // std::bad_alloc, or a size past what a container can hold
    Internal,     // anything else thrown: a fault of the library
};

// Must be called inside a catch block: the kind of the exception being
// handled.
inline Failure currentFailure() noexcept {
    try {
        throw;
    } catch (const std::bad_alloc &) {
        return Failure::OutOfMemory;
    } catch (const std::length_error &) {
        return Failure::OutOfMemory;
    } catch (...) {
        return Failure::Internal;
    }
}

// Runs `work()` and returns what it returns. When it throws, calls
// `onFailure(kind)` (which must not throw: it may report the failure, or
// record it in a context) and returns `failure`. Never throws.
template <class R, class Work, class OnFailure>
R boundary(R failure, Work &&work, OnFailure &&onFailure) noexcept {
    static_assert(std::is_nothrow_copy_constructible_v<R>);
    try {
        return std::forward<Work>(work)();
    } catch (...) {
        onFailure(currentFailure());
        return failure;
    }
}

template <class R, class Work>
R boundary(R failure, Work &&work) noexcept {
    return boundary(failure, std::forward<Work>(work), [](Failure) noexcept {});
}

// For entries that return nothing: a failure leaves the work undone (what
// it had done stays), after `onFailure(kind)` when given.
template <class Work, class OnFailure>
void boundaryVoid(Work &&work, OnFailure &&onFailure) noexcept {
    try {
        std::forward<Work>(work)();
    } catch (...) {
        onFailure(currentFailure());
    }
}

template <class Work>
void boundaryVoid(Work &&work) noexcept {
    boundaryVoid(std::forward<Work>(work), [](Failure) noexcept {});
}

// An entry that returns an error code: `memory` for running out of memory,
// `internal` for a fault; `onFailure(kind)` as for boundary.
template <class Work, class OnFailure>
int boundaryCode(int memory, int internal, Work &&work, OnFailure &&onFailure) noexcept {
    try {
        return std::forward<Work>(work)();
    } catch (...) {
        const Failure kind = currentFailure();
        onFailure(kind);
        return kind == Failure::OutOfMemory ? memory : internal;
    }
}

template <class Work>
int boundaryCode(int memory, int internal, Work &&work) noexcept {
    return boundaryCode(memory, internal, std::forward<Work>(work), [](Failure) noexcept {});
}

}  // namespace xmllib::core
