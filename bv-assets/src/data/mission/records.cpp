// The one compiled copy of the mission records' conversions, RON form and comparison, declared
// in their headers.
#include <string>
#include <vector>

#include "bv_assets/data/mission.hpp"
#include "bv_assets/data/mission/object.hpp"
#include "bv_assets/data/record.hpp"

BV_DATA_INSTANTIATE_OBJECT(bv_assets::data::mission::Group);
BV_DATA_INSTANTIATE_OBJECT(bv_assets::data::mission::Info);
BV_DATA_INSTANTIATE_OBJECT(bv_assets::data::mission::MissionArea);
BV_DATA_INSTANTIATE_OBJECT(bv_assets::data::mission::Sky);
BV_DATA_INSTANTIATE_OBJECT(bv_assets::data::mission::Sun);
BV_DATA_INSTANTIATE_OBJECT(bv_assets::data::mission::Terrain);
BV_DATA_INSTANTIATE_OBJECT(bv_assets::data::mission::SpawnPoint);
BV_DATA_INSTANTIATE_OBJECT(bv_assets::data::mission::Prop);
BV_DATA_INSTANTIATE_OBJECT(bv_assets::data::mission::PowerUp);
BV_DATA_INSTANTIATE_OBJECT(bv_assets::data::mission::Boost);
BV_DATA_INSTANTIATE_OBJECT(bv_assets::data::mission::Volcano);
BV_DATA_INSTANTIATE_OBJECT(bv_assets::data::mission::Flag);
// MissionObject holds one of several record types in a variant, hence the enum form instead of the
// object form.
BV_DATA_INSTANTIATE_ENUM(bv_assets::data::mission::MissionObject);
BV_DATA_INSTANTIATE_RECORD(bv_assets::data::mission::Conditional);
BV_DATA_INSTANTIATE_RECORD(bv_assets::data::mission::Mission);
BV_DATA_INSTANTIATE_FILE(bv_assets::data::mission::Mission);

namespace bv_assets::data::mission {

// Each defaulted comparison goes member by member in declaration order and stops at the first
// difference, so a new member joins in without an edit here. A floating-point member holding NaN
// would make a record unequal even to itself.
bool Conditional::operator==(const Conditional&) const = default;
bool Mission::operator==(const Mission&) const = default;
bool SpawnPoint::operator==(const SpawnPoint&) const = default;
bool Sun::operator==(const Sun&) const = default;
bool Flag::operator==(const Flag&) const = default;
bool Sky::operator==(const Sky&) const = default;
bool Info::operator==(const Info&) const = default;
bool MissionArea::operator==(const MissionArea&) const = default;
bool Prop::operator==(const Prop&) const = default;
// Comparing children compares MissionObjects, which may hold Groups again, so the call depth
// follows the nesting of the tree, unlike the loop in to_scene_object.
bool Group::operator==(const Group&) const = default;
bool Terrain::operator==(const Terrain&) const = default;
// The variant's case index is compared first, so objects of different cases are unequal whatever
// their fields hold.
bool MissionObject::operator==(const MissionObject&) const = default;

}  // namespace bv_assets::data::mission
