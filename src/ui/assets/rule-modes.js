// The ways a rule tells same-named siblings apart, as the rules step of the
// merge page and the rules editor name and explain them, and the key fields
// each takes: what both pages know of a mode, in one place.

const ownText = 'Используется собственное текстовое значение без текста потомков.';

// `fields`: the list of a group or a known element that offers the mode's
// key fields (its attributes, or its child elements without children);
// `help`: what choosing the mode for a group means; `note`: what the
// rules editor says in place of the fields of a mode that takes none.
const modes = {
  attribute: {
    label: 'По атрибутам',
    fields: 'Attributes',
    help: 'Выберите один или несколько атрибутов. Их значения образуют составной ключ.',
  },
  element: {
    label: 'По элементам',
    fields: 'Elements',
    help: 'Выберите дочерние элементы с текстовыми значениями. Их значения образуют составной ключ.',
  },
  name: {
    label: 'По имени элемента',
    detail: 'одиночное свойство',
    help: 'Ключ — имя элемента и пространство имён. Подходит для одиночного свойства.',
    note: 'Ключ — имя элемента и пространство имён. Для повторяющихся элементов этого имени правило не подходит.',
  },
  text: { label: 'По текстовому значению', help: ownText, note: ownText },
  auto: { label: 'Автоматически', detail: 'для *', help: ownText, note: ownText },
};

// Every mode, in the order the pages offer them.
export const RULE_MODES = Object.keys(modes);

// The modes a group of the rules step may choose: "auto" gives no key, and
// only a profile's default rule may have it.
export const GROUP_MODES = RULE_MODES.filter((mode) => mode !== 'auto');

// The mode's name on a button; `detailed` adds what the rules editor's
// list says beside it, "По имени элемента (одиночное свойство)".
export function modeLabel(mode, detailed = false) {
  const { label, detail } = modes[mode];
  return detailed && detail ? label + ' (' + detail + ')' : label;
}

export function takesFields(mode) {
  return Boolean(modes[mode]?.fields);
}

// "Attributes", "Elements", or null for a mode without key fields.
export function offeredFieldList(mode) {
  return modes[mode]?.fields ?? null;
}

export function modeHelp(mode) {
  return modes[mode].help;
}

export function modeNote(mode) {
  return modes[mode].note ?? '';
}
