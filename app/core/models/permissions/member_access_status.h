#pragma once

// A check's answer on whether the signed-in member may use a section.
enum class MemberAccessStatus {
    allowed,
    denied,
    notImplemented,       // the company server does not offer the section
    serverUpdateRequired, // the company server is too old to answer the question
    unavailable,          // no answer could be had
};
