// The request table: for every command, the fields its request carries
// after the code byte, in wire order, and the names handlers and writers use
// for them.
//
// A row is a specialisation SRequestRow<ECommand::X> deriving from
// SLayout<"..."> (the layout, see below). A row whose fields have names
// declares them right there: enum EField with the record's fields in order
// and kFieldCount last; a row with a list also names the list's item fields
// in SItem::EField, again with kFieldCount last. The table does not build
// when a row's names do not count its fields, nor when a command has no row
// (WireLayouts.cpp), so a row edited without its names cannot shift a
// handler's fields silently. A row without names yet is read by nobody;
// naming its fields is part of writing its handler.
//
// The layout language (checked when the program is compiled):
//   U byte, I integer, B boolean, S string, D date,
//   R<n> n raw bytes, Rp raw bytes as many as the integer just before,
//   rounded up to a multiple of 8 (a password enciphered in whole blocks),
//   ( ... ) an integer count, then that many repetitions of the fields inside
//   (one field of the record, the list, whose items are records of their own),
//   a suffix :new, :vss, :vss&b or :none says when a field travels (see
//   EWireCondition in WireLayouts.h).
//
// Reading by name: request.Str(SRequestRow<ECommand::Login>::Alias); a
// list's items through CWireRecordView(item).Str(Row::SItem::Path). Writing
// by name: MakeRequest and MakeItem below, which refuse a name given twice
// or left out.
//
// Constant data and pure functions; thread-safe.
#pragma once

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "wire/CommandCodes.h"
#include "wire/WireRequest.h"

namespace tlvv {

// A layout string as a template argument.
template <std::size_t N>
struct SLayoutText {
    char arrText[N]{};
    consteval SLayoutText(const char (&strText)[N]) { std::copy_n(strText, N, arrText); }
};

template <SLayoutText text>
struct SLayout {
    static constexpr std::string_view kLayout{text.arrText, sizeof(text.arrText) - 1};
};

// One specialisation per command below; none for any other code.
template <ECommand eCommand>
struct SRequestRow;

template <>
struct SRequestRow<ECommand::Login> : SLayout<"S S S"> {
    enum EField : std::size_t { Alias, User, Password, kFieldCount };
};
template <>
struct SRequestRow<ECommand::ItemList> : SLayout<"S"> {
    enum EField : std::size_t { Path, kFieldCount };
};
template <>
struct SRequestRow<ECommand::ProjectStates> : SLayout<"S B"> {};
template <>
struct SRequestRow<ECommand::CreateProjects> : SLayout<"S (S)"> {
    enum EField : std::size_t { Comment, Projects, kFieldCount };
    struct SItem {
        enum EField : std::size_t { Path, kFieldCount };
    };
};
template <>
struct SRequestRow<ECommand::DeleteItems> : SLayout<"B (S)"> {
    enum EField : std::size_t { Purge, Paths, kFieldCount };
    struct SItem {
        enum EField : std::size_t { Path, kFieldCount };
    };
};
template <>
struct SRequestRow<ECommand::Rename> : SLayout<"S S"> {
    enum EField : std::size_t { Path, NewName, kFieldCount };
};
template <>
struct SRequestRow<ECommand::RecoverItems> : SLayout<"(S)"> {
    enum EField : std::size_t { Paths, kFieldCount };
    struct SItem {
        enum EField : std::size_t { Path, kFieldCount };
    };
};
template <>
struct SRequestRow<ECommand::ShareFile> : SLayout<"S S B S"> {
    enum EField : std::size_t { TargetProject, Path, Branch, Comment, kFieldCount };
};
template <>
struct SRequestRow<ECommand::ShareProject> : SLayout<"S S B B S"> {
    enum EField : std::size_t { TargetProject, Path, Branch, Recursive, Comment, kFieldCount };
};
template <>
struct SRequestRow<ECommand::Pin> : SLayout<"S I"> {
    enum EField : std::size_t { Path, Version, kFieldCount };
};
template <>
struct SRequestRow<ECommand::Unpin> : SLayout<"S"> {
    enum EField : std::size_t { Path, kFieldCount };
};
template <>
struct SRequestRow<ECommand::Branch> : SLayout<"S S"> {
    enum EField : std::size_t { Path, Comment, kFieldCount };
};
template <>
struct SRequestRow<ECommand::Move> : SLayout<"S S"> {
    enum EField : std::size_t { Path, NewParent, kFieldCount };
};
template <>
struct SRequestRow<ECommand::ChangePassword> : SLayout<"S"> {
    enum EField : std::size_t { NewPassword, kFieldCount };
};
template <>
struct SRequestRow<ECommand::CheckoutStatus> : SLayout<"S"> {
    enum EField : std::size_t { Path, kFieldCount };
};
template <>
struct SRequestRow<ECommand::ListWithDeleted> : SLayout<"S"> {
    enum EField : std::size_t { Project, kFieldCount };
};
template <>
struct SRequestRow<ECommand::FileInformation> : SLayout<"S"> {
    enum EField : std::size_t { Path, kFieldCount };
};
template <>
struct SRequestRow<ECommand::ProjectInformation> : SLayout<"S"> {
    enum EField : std::size_t { Project, kFieldCount };
};
template <>
struct SRequestRow<ECommand::ProjectChildren> : SLayout<"S"> {
    enum EField : std::size_t { Project, kFieldCount };
};
template <>
struct SRequestRow<ECommand::PurgeDeleted> : SLayout<"(S)"> {
    enum EField : std::size_t { Paths, kFieldCount };
    struct SItem {
        enum EField : std::size_t { Path, kFieldCount };
    };
};
template <>
struct SRequestRow<ECommand::Label> : SLayout<"S S S"> {
    enum EField : std::size_t { Path, Label, Comment, kFieldCount };
};
template <>
struct SRequestRow<ECommand::ListLabels> : SLayout<"S S D D"> {
    enum EField : std::size_t { Path, Text, From, To, kFieldCount };
};
template <>
struct SRequestRow<ECommand::History> : SLayout<"S B B S D D"> {
    enum EField : std::size_t { Path, IncludeFiles, Recursive, User, From, To, kFieldCount };
};
template <>
struct SRequestRow<ECommand::WebProjects> : SLayout<""> {};
template <>
struct SRequestRow<ECommand::GetEachAtVersion> : SLayout<"I I I (S I)"> {
    enum EField : std::size_t { EndOfLine, FileTime, RequestId, Files, kFieldCount };
    struct SItem {
        enum EField : std::size_t { Path, Version, kFieldCount };
    };
};
template <>
struct SRequestRow<ECommand::NoOperation> : SLayout<""> {};
template <>
struct SRequestRow<ECommand::Add> : SLayout<"S I I (I S I B)"> {
    enum EField : std::size_t { Comment, Option, RequestId, Files, kFieldCount };
    struct SItem {
        // Kind: 1 binary, 2 text, else VSS decides.
        enum EField : std::size_t { FileId, Path, Kind, KeepLatestOnly, kFieldCount };
    };
};
template <>
struct SRequestRow<ECommand::UndoCheckout> : SLayout<"(S I:new)"> {
    enum EField : std::size_t { Files, kFieldCount };
    struct SItem {
        enum EField : std::size_t { Path, Version, kFieldCount };
    };
};
template <>
struct SRequestRow<ECommand::AliasList> : SLayout<""> {};
template <>
struct SRequestRow<ECommand::WebDeploy> : SLayout<"S B"> {};
// The password travels enciphered under the user key in whole cipher
// blocks; the proof is the key enciphered under itself.
template <>
struct SRequestRow<ECommand::UserKeyLogin> : SLayout<"S S S I I Rp R16"> {
    enum EField : std::size_t {
        Alias,
        User,
        KeyServer,
        KeyMode,
        PasswordLength,
        CipheredPassword,
        Proof,
        kFieldCount
    };
};
template <>
struct SRequestRow<ECommand::IsFile> : SLayout<"S"> {
    enum EField : std::size_t { Path, kFieldCount };
};
template <>
struct SRequestRow<ECommand::IsProject> : SLayout<"S"> {
    enum EField : std::size_t { Path, kFieldCount };
};
template <>
struct SRequestRow<ECommand::PathCheckoutStates> : SLayout<"(S)"> {
    enum EField : std::size_t { Paths, kFieldCount };
    struct SItem {
        enum EField : std::size_t { Path, kFieldCount };
    };
};
template <>
struct SRequestRow<ECommand::ItemCount> : SLayout<"S"> {
    enum EField : std::size_t { Path, kFieldCount };
};
template <>
struct SRequestRow<ECommand::ProjectChildrenDetails> : SLayout<"S"> {
    enum EField : std::size_t { Project, kFieldCount };
};
template <>
struct SRequestRow<ECommand::ProjectItemsAsOf> : SLayout<"S B D"> {
    enum EField : std::size_t { Project, Recursive, Date, kFieldCount };
};
template <>
struct SRequestRow<ECommand::ProjectDetailsByNumbers> : SLayout<"S I I"> {};
template <>
struct SRequestRow<ECommand::VersionNumberOf> : SLayout<"S S"> {
    enum EField : std::size_t { Path, VersionText, kFieldCount };
};
template <>
struct SRequestRow<ECommand::GetByVersion> : SLayout<"S I B I I I (S)"> {
    // Version 0: the latest.
    enum EField : std::size_t {
        Path,
        Version,
        Recursive,
        EndOfLine,
        FileTime,
        RequestId,
        Files,
        kFieldCount
    };
    struct SItem {
        enum EField : std::size_t { Name, kFieldCount };
    };
};
template <>
struct SRequestRow<ECommand::GetAsOfDate> : SLayout<"S D B I I I (S)"> {
    enum EField : std::size_t { Path, Date, Recursive, EndOfLine, FileTime, RequestId, Files, kFieldCount };
    struct SItem {
        enum EField : std::size_t { Name, kFieldCount };
    };
};
template <>
struct SRequestRow<ECommand::ReceiveFiles> : SLayout<"B B"> {
    enum EField : std::size_t { ZipMode, Delta, kFieldCount };
};
template <>
struct SRequestRow<ECommand::SendFiles> : SLayout<"B B"> {
    enum EField : std::size_t { ZipMode, Delta, kFieldCount };
};
template <>
struct SRequestRow<ECommand::ItemPreCheck> : SLayout<"(S B)"> {
    enum EField : std::size_t { Items, kFieldCount };
    struct SItem {
        enum EField : std::size_t { Path, IsProject, kFieldCount };
    };
};
template <>
struct SRequestRow<ECommand::CheckoutQuery> : SLayout<"I (S B:new I B)"> {};
template <>
struct SRequestRow<ECommand::FileCheckoutStates> : SLayout<"(S B)"> {
    enum EField : std::size_t { Files, kFieldCount };
    struct SItem {
        // WantVersion: the reply carries the file's version number.
        enum EField : std::size_t { Path, WantVersion, kFieldCount };
    };
};
template <>
struct SRequestRow<ECommand::ProjectDigestsByVersion> : SLayout<"S I B I"> {};
template <>
struct SRequestRow<ECommand::ProjectDigestsAsOfDate> : SLayout<"S D B I"> {};
template <>
struct SRequestRow<ECommand::Checkout> : SLayout<"S I I I (S B S:vss) S:vss"> {
    enum EField : std::size_t { Comment, EndOfLine, FileTime, RequestId, Files, Machine, kFieldCount };
    struct SItem {
        enum EField : std::size_t { Path, GetContents, LocalPath, kFieldCount };
    };
};
template <>
struct SRequestRow<ECommand::CheckinExtended> : SLayout<"I I (S I)"> {};
template <>
struct SRequestRow<ECommand::Checkin> : SLayout<"B S I I (S B I S:vss&b) S:vss&b"> {
    enum EField : std::size_t { KeepCheckedOut, Comment, EndOfLine, RequestId, Files, Machine, kFieldCount };
    struct SItem {
        enum EField : std::size_t { Path, Delta, FileId, LocalPath, kFieldCount };
    };
};
template <>
struct SRequestRow<ECommand::Ping> : SLayout<""> {};
// The key's halves travel second half first; the integers mean nothing.
template <>
struct SRequestRow<ECommand::SetChannelKey> : SLayout<"I I R8 R8 I"> {
    enum EField : std::size_t { Unused1, Unused2, KeySecondHalf, KeyFirstHalf, Unused3, kFieldCount };
};
template <>
struct SRequestRow<ECommand::CheckoutHolders> : SLayout<"(S)"> {
    enum EField : std::size_t { Paths, kFieldCount };
    struct SItem {
        enum EField : std::size_t { Path, kFieldCount };
    };
};
// 0x44's records, without the per-item flag on the wire (it reads false).
template <>
struct SRequestRow<ECommand::FileCheckoutStatesVariant1> : SLayout<"(S B:none)"> {
    enum EField : std::size_t { Files, kFieldCount };
    struct SItem {
        enum EField : std::size_t { Path, WantVersion, kFieldCount };
    };
};
template <>
struct SRequestRow<ECommand::ShareOld> : SLayout<"S S B I D B B S"> {};
template <>
struct SRequestRow<ECommand::CheckoutQueryVariant1> : SLayout<"I (S B:new I B)"> {};
template <>
struct SRequestRow<ECommand::ProjectDetails> : SLayout<"S B"> {};
template <>
struct SRequestRow<ECommand::VersionDate> : SLayout<"S S"> {
    enum EField : std::size_t { Path, VersionText, kFieldCount };
};

// A value for a named field.
template <typename EName>
struct SNamedValue {
    EName eName;
    SWireValue value;
};

// The record that holds each value at its name's place. Every name below
// nCount must come exactly once; otherwise std::logic_error (a programming
// error, like a request that does not match the table).
template <typename EName>
WireRecord RecordByName(std::initializer_list<SNamedValue<EName>> values, std::size_t nCount) {
    WireRecord record(nCount);
    std::vector<bool> vecGiven(nCount, false);
    for (const SNamedValue<EName>& named : values) {
        const std::size_t n = named.eName;
        if (n >= nCount || vecGiven[n]) {
            throw std::logic_error("field " + std::to_string(n) + " given twice or beyond the record");
        }
        vecGiven[n] = true;
        record[n] = named.value;
    }
    const auto itMissing = std::find(vecGiven.begin(), vecGiven.end(), false);
    if (itMissing != vecGiven.end()) {
        throw std::logic_error("field " + std::to_string(itMissing - vecGiven.begin()) + " not given");
    }
    return record;
}

// A request of eCommand from its fields by name, in any order:
//   MakeRequest<ECommand::Login>({{Row::Alias, WireString(a)}, ...}).
// Names of another command's row do not compile.
template <ECommand eCommand>
CWireRequest MakeRequest(std::initializer_list<SNamedValue<typename SRequestRow<eCommand>::EField>> values) {
    return CWireRequest{CommandCode(eCommand), RecordByName(values, SRequestRow<eCommand>::kFieldCount)};
}

// One list item of eCommand's request from its fields by name.
template <ECommand eCommand>
WireRecord MakeItem(
    std::initializer_list<SNamedValue<typename SRequestRow<eCommand>::SItem::EField>> values) {
    return RecordByName(values, SRequestRow<eCommand>::SItem::kFieldCount);
}

}  // namespace tlvv
