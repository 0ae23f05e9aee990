// The command codes: the first byte of every request, one name per code the
// request table has a row for (RequestTable.h). Any other byte ends the
// connection.
//
// Where a query's values are not settled yet, its name says what it reads
// or answers rather than what it is for.
//
// Constants only; thread-safe.
#pragma once

#include <cstdint>

namespace tlvv {

enum class ECommand : uint8_t {
    Login = 0x01,          // log in with a password
    ItemList = 0x02,       // a list the server computes for an item
    ProjectStates = 0x03,  // a project's items with their states
    CreateProjects = 0x04,
    DeleteItems = 0x05,  // delete or purge
    Rename = 0x06,
    RecoverItems = 0x07,  // recover deleted items
    ShareFile = 0x08,
    ShareProject = 0x09,
    Pin = 0x10,
    Unpin = 0x11,
    Branch = 0x12,
    Move = 0x13,
    ChangePassword = 0x14,
    CheckoutStatus = 0x15,   // a file's check-outs
    ListWithDeleted = 0x16,  // a project's children, deleted ones included
    FileInformation = 0x17,  // binary or text, version, date, size
    ProjectInformation = 0x18,
    ProjectChildren = 0x19,
    PurgeDeleted = 0x20,  // purge items already deleted
    Label = 0x21,
    ListLabels = 0x22,
    History = 0x23,
    WebProjects = 0x25,       // the alias's web projects
    GetEachAtVersion = 0x26,  // get files, each at its own version
    NoOperation = 0x27,       // nothing comes back
    Add = 0x28,
    UndoCheckout = 0x2b,
    AliasList = 0x2c,  // the database aliases, before a login
    WebDeploy = 0x30,
    UserKeyLogin = 0x31,  // log in with a user key
    IsFile = 0x33,
    IsProject = 0x34,
    PathCheckoutStates = 0x35,       // one check-out state byte per path
    ItemCount = 0x36,                // a count the server computes for an item
    ProjectChildrenDetails = 0x37,   // children with dates, sizes and kinds
    ProjectItemsAsOf = 0x38,         // a project's items as of a date
    ProjectDetailsByNumbers = 0x3b,  // item details, selected by two integers
    VersionNumberOf = 0x3c,          // the version number of a version text
    GetByVersion = 0x3d,             // get files at a version number
    GetAsOfDate = 0x3e,              // get files as of a date
    ReceiveFiles = 0x40,             // the server receives a set of files
    SendFiles = 0x41,                // the server sends a set of files
    ItemPreCheck = 0x42,             // exists, deleted, excluded type, rights
    CheckoutQuery = 0x43,            // check-out status, variant 0
    FileCheckoutStates = 0x44,       // check-out state of files, variant 0
    ProjectDigestsByVersion = 0x46,  // items with digests at a version number
    ProjectDigestsAsOfDate = 0x47,   // items with digests as of a date
    Checkout = 0x48,
    CheckinExtended = 0x50,  // a check in that reads more values first
    Checkin = 0x51,
    Ping = 0x52,                        // answered with one byte 1
    SetChannelKey = 0x60,               // no reply; the new key enciphers from the next message
    CheckoutHolders = 0x61,             // who holds each file checked out
    FileCheckoutStatesVariant1 = 0x62,  // 0x44 without the per-item flag
    ShareOld = 0x63,                    // share, the older clients' form
    CheckoutQueryVariant1 = 0x64,       // 0x43 with more values per item
    ProjectDetails = 0x65,              // item details, with a flag
    VersionDate = 0x70,                 // the date of a version text
};

constexpr uint8_t CommandCode(ECommand eCommand) {
    return static_cast<uint8_t>(eCommand);
}

// Whether nCode names a command. The switch lists every enumerator without
// a default, so leaving one out does not build (-Wswitch); the request
// table checks against it that every command has a row.
constexpr bool IsCommandCode(uint8_t nCode) {
    switch (static_cast<ECommand>(nCode)) {
        case ECommand::Login:
        case ECommand::ItemList:
        case ECommand::ProjectStates:
        case ECommand::CreateProjects:
        case ECommand::DeleteItems:
        case ECommand::Rename:
        case ECommand::RecoverItems:
        case ECommand::ShareFile:
        case ECommand::ShareProject:
        case ECommand::Pin:
        case ECommand::Unpin:
        case ECommand::Branch:
        case ECommand::Move:
        case ECommand::ChangePassword:
        case ECommand::CheckoutStatus:
        case ECommand::ListWithDeleted:
        case ECommand::FileInformation:
        case ECommand::ProjectInformation:
        case ECommand::ProjectChildren:
        case ECommand::PurgeDeleted:
        case ECommand::Label:
        case ECommand::ListLabels:
        case ECommand::History:
        case ECommand::WebProjects:
        case ECommand::GetEachAtVersion:
        case ECommand::NoOperation:
        case ECommand::Add:
        case ECommand::UndoCheckout:
        case ECommand::AliasList:
        case ECommand::WebDeploy:
        case ECommand::UserKeyLogin:
        case ECommand::IsFile:
        case ECommand::IsProject:
        case ECommand::PathCheckoutStates:
        case ECommand::ItemCount:
        case ECommand::ProjectChildrenDetails:
        case ECommand::ProjectItemsAsOf:
        case ECommand::ProjectDetailsByNumbers:
        case ECommand::VersionNumberOf:
        case ECommand::GetByVersion:
        case ECommand::GetAsOfDate:
        case ECommand::ReceiveFiles:
        case ECommand::SendFiles:
        case ECommand::ItemPreCheck:
        case ECommand::CheckoutQuery:
        case ECommand::FileCheckoutStates:
        case ECommand::ProjectDigestsByVersion:
        case ECommand::ProjectDigestsAsOfDate:
        case ECommand::Checkout:
        case ECommand::CheckinExtended:
        case ECommand::Checkin:
        case ECommand::Ping:
        case ECommand::SetChannelKey:
        case ECommand::CheckoutHolders:
        case ECommand::FileCheckoutStatesVariant1:
        case ECommand::ShareOld:
        case ECommand::CheckoutQueryVariant1:
        case ECommand::ProjectDetails:
        case ECommand::VersionDate:
            return true;
    }
    return false;
}

}  // namespace tlvv
