#pragma once
// Offers kept for the user once their key may have been shown (`transfer send` keeps its offer
// before it writes the key): a run cut short after that never takes them back, and the next start
// names each, so that the user knows it is there and how to withdraw it.

#include <string>
#include <string_view>
#include <vector>

namespace zub::secure_transfer {

// The label of a kept offer's record (secure_fs::UnfinishedFile::keep).
inline constexpr std::string_view kLeftOfferLabel = "transfer-offer";

// What an interrupt tells of a kept offer, before the path where the offer is then.
std::string left_offer_note();

// Gives each offer kept by a run cut short its name where that is free (it has it already once its
// key was written), and gives for the user where each is, with its bundle, and how to withdraw it.
// Run at the start, with the data folder's lock held, before the sweep of unfinished files: the
// bundle is part of the work the offer's name ends, and stays once it has it.
std::vector<std::string> name_left_transfer_offers();

}  // namespace zub::secure_transfer
