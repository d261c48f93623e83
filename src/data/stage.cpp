#include "data/stage.h"

#include <bit>
#include <limits>
#include <utility>

#include "files/binvalue.h"
#include "files/file_names.h"
#include "olib/log_stream.h"
#include "olib/rounding.h"
#include "platform/format.h"

namespace orvik::Info::Stage {

namespace {

// The source name of the stage reader's log lines, and the line its
// document check writes.
constexpr const char* source_path = "battle\\btStage";
constexpr int line_whole_document = 95;
constexpr std::int32_t block_kind = 50;
// The name buffer of a stage document, as wide as a path may be.
constexpr std::size_t stage_name_capacity = 260;
constexpr double percent = 0.01;
constexpr std::uint32_t draw_limit = std::numeric_limits<std::uint32_t>::max();

// The conditions item of a block: one condition, or a list one level down.
std::vector<std::unique_ptr<conditional_t>> read_conditions(const binvalue::value_t& item) {
    std::vector<std::unique_ptr<conditional_t>> conditions;
    const binvalue::array_t* shape = item.array();
    if (!shape) return conditions;
    if (shape->empty() || !shape->front().is_array()) {
        if (auto c = read_condition(item)) conditions.push_back(std::move(c));
        return conditions;
    }
    // An item of the list that is no array is skipped; the others stand.
    for (const binvalue::value_t& condition : *shape->front().array())
        if (auto c = read_condition(condition)) conditions.push_back(std::move(c));
    return conditions;
}

// Two copies of the candidates shuffled by swaps from the top down: for
// each i the swap partner is a draw below i + 1, where a draw that lies in
// the last, partial bucket of the 32-bit range is drawn again.
void shuffle_bag(std::vector<pop_entry_t>& bag, random_t& engine) {
    for (std::size_t i = 1; i < bag.size(); ++i) {
        const std::uint32_t buckets = static_cast<std::uint32_t>(i + 1);
        std::uint32_t r = engine.next();
        if (draw_limit % buckets != static_cast<std::uint32_t>(i))
            while (r / buckets >= draw_limit / buckets) r = engine.next();
        const std::size_t j = r % buckets;
        if (j != i) std::swap(bag[i], bag[j]);
    }
}

void report_cut_document(std::u16string_view name) {
    std::u16string text = u"The stage document does not hold one whole value. ";
    text += name;
    LOG::write_line(source_path, line_whole_document, LOG::level_t::error, text);
}

}  // namespace

gameid::RACE_ID read_context_t::substitute(gameid::RACE_ID race) const {
    if (!substitution) return race;
    const auto it = substitution->find(race);
    return it == substitution->end() ? race : it->second;
}

data_t::data_t(const std::shared_ptr<stageinf_t>& owner, std::int32_t bonus)
    : popup_chances(Battle::chance_table_t::twentieths, shuffle_engine),
      twin_chances(Battle::chance_table_t::twentieths, shuffle_engine),
      level_bonus(bonus),
      stage_level(1 + bonus) {
    // The data lives inside the record: its link shares the record's count.
    if (owner) self_ = std::shared_ptr<const data_t>(owner, this);
}

gameid::UNIT_ID data_t::find_local(LOCAL_ID mark) const {
    const auto it = locals.find(mark);
    return it == locals.end() ? 0 : it->second.unit;
}

const mark_resolver& data_t::resolver() {
    if (!resolver_) {
        resolver_ = [weak = self_](LOCAL_ID mark) -> gameid::UNIT_ID {
            const auto data = weak.lock();
            return data ? data->find_local(mark) : 0;
        };
    }
    return resolver_;
}

block_t::block_t(std::vector<std::unique_ptr<conditional_t>> conditions)
    : conditions_(std::move(conditions)), open_(conditions_.empty()) {}

void block_t::read_elements(const binvalue::value_t& elements, read_context_t& context) {
    const binvalue::array_t* items = elements.array();
    if (!items) return;
    for (const binvalue::value_t& element : *items) {
        binvalue::items_t fields(element);
        if (fields.done()) continue;  // no array, or an empty one
        const std::int32_t kind = fields.next().to_int(0);
        if (kind == block_kind) {
            auto conditions = read_conditions(fields.next());
            const binvalue::value_t& inner = fields.next();
            if (!inner.is_array()) continue;  // the block goes with its conditions
            auto block = std::make_unique<block_t>(std::move(conditions));
            block->read_elements(inner, context);
            commands_.push_back(std::move(block));
            continue;
        }
        if (auto command = read_command(kind, fields, context)) commands_.push_back(std::move(command));
    }
}

bool block_t::run(on_stage_i& receiver, conditional_i& tester, data_t& data, std::u16string_view label) {
    if (!open_) {
        std::erase_if(conditions_, [&](const std::unique_ptr<conditional_t>& c) { return c->test(tester, data); });
        open_ = conditions_.empty();
        if (!open_) return commands_.empty();
    }
    // Done commands are dropped after the pass, so that nothing a command
    // does while it runs can shift the list under the walk.
    for (auto& command : commands_)
        if (command->apply(receiver, tester, data, label)) command.reset();
    std::erase(commands_, nullptr);
    return commands_.empty();
}

stageinf_t::stageinf_t(const std::shared_ptr<stageinf_t>& owner, std::int32_t level_bonus) : data_(owner, level_bonus) {}

std::int32_t stageinf_t::check_popup(std::int32_t rounds, const std::function<std::int32_t()>& space,
                                     const difficultyinf_t& setup) {
    const popup_rules_t& rules = data_.popup_rules;
    if (data_.popups.empty() || rounds < rules.minimum_turns) return 0;
    if (rounds < rules.maximum_turns) {
        // The record's second word holds the extra rate as a real.
        const float extra_percent = std::bit_cast<float>(setup.unassigned_4);
        const double p = rules.rate + static_cast<double>(extra_percent * static_cast<float>(percent));
        if (!data_.popup_chances.draw(p)) return 0;
    }
    const std::int32_t room = space ? space() : 0;
    if (room <= 0) return 0;
    if (room == 1) return 1;
    return data_.twin_chances.draw(rules.twin_rate) ? 2 : 1;
}

pop_entry_t stageinf_t::pick_popup() {
    if (bag_.empty()) {
        bag_.insert(bag_.end(), data_.popups.begin(), data_.popups.end());
        bag_.insert(bag_.end(), data_.popups.begin(), data_.popups.end());
        shuffle_bag(bag_, data_.shuffle_engine);
    }
    // The battle asks only after a popup check answered, which needs
    // candidates; without any there is nothing to take.
    if (bag_.empty()) return pop_entry_t{};
    pop_entry_t entry = bag_.back();
    bag_.pop_back();
    entry.level += data_.power_up.level;
    entry.life = data_.power_up.life;
    entry.value = data_.power_up.value;
    return entry;
}

std::optional<script_call_entry_t> stageinf_t::next_script_call() {
    if (data_.script_calls.empty()) return std::nullopt;
    script_call_entry_t call = std::move(data_.script_calls.front());
    data_.script_calls.pop_front();
    return call;
}

bool stageinf_t::run(on_stage_i& receiver, conditional_i& tester, std::u16string_view label) {
    return block_t::run(receiver, tester, data_, label);
}

std::shared_ptr<stageinf_t> load_stage(std::uint32_t stage, std::int32_t level_bonus, bool substitution) {
    char16_t name[stage_name_capacity] = {};
    platform::format_to(name, stage_name_capacity, u"bt%08x", stage);
    const file_data_t file = LoadFile(CreateFileName(DataFileNames, 4, name));
    if (file) {
        const std::uint8_t* pos = file.data.get();
        const std::uint8_t* end = pos + file.size;
        // The parse keeps what it can of a document cut short; such a stage
        // would place some of its units and miss the rest, so it is refused
        // whole, as an unreadable one is.
        const std::size_t whole = binvalue::whole_document_size(pos, end);
        if (whole == 0 || whole != file.size) {
            report_cut_document(name);
            return pre_shared::make_shared<stageinf_t>(0);
        }
        const binvalue::value_t root = binvalue::parse(pos, end);
        if (root.is_array()) {
            auto record = pre_shared::make_shared<stageinf_t>(level_bonus);
            read_context_t context;
            if (substitution) context.substitution.emplace();
            record->read_elements(root, context);
            record->data().stage_level = context.current_level + level_bonus;
            return record;
        }
    }
    return pre_shared::make_shared<stageinf_t>(0);
}

}  // namespace orvik::Info::Stage
