// The merge engine and the key checks speak English, as the console does;
// the page says the same in the interface's language. Element paths in the
// messages are shown with the document's own names (see names.js).

const reasons = [
  ['root elements differ', 'корневые элементы различаются'],
  ['element type changed', 'изменился тип узла'],
  [
    'namespace declaration changed; manual resolution required',
    'объявление пространства имён изменено; нужно решить вручную',
  ],
  ['text, CDATA or mixed content changed differently', 'текст или смешанное содержимое изменены по-разному'],
  [
    'different XML prolog/epilog; manual resolution required',
    'пролог или окончание XML различаются; нужно решить вручную',
  ],
  [
    'namespace context changed in transferred XML; manual resolution required',
    'в перенесённом XML изменился контекст пространств имён; нужно решить вручную',
  ],
  ['local deletion conflicts with remote edit', 'local удалил узел, который изменил remote'],
  ['remote deletion conflicts with local edit', 'remote удалил узел, который изменил local'],
  ['different additions share an identity', 'разные добавленные узлы с одним ключом'],
  ['incompatible child order', 'несовместимый порядок дочерних узлов'],
  ['incompatible position of a shared addition', 'общий добавленный узел стоит в разных местах'],
  ['repeated elements require an identification rule', 'для повторяющихся элементов нужно правило сопоставления'],
  ['duplicate identification key', 'ключ сопоставления повторяется'],
  ['lines changed differently', 'обе стороны по-разному изменили строки'],
];

// Reasons that go on with a detail after their own text.
const prefixed = [
  ['attribute changed differently: ', 'атрибут изменён по-разному: '],
  [
    'possible identity change; explicit correspondence required: ',
    'возможно, изменился ключ узла; укажите соответствие явно: ',
  ],
  [
    'lines changed differently in a document that does not parse: ',
    'строки изменены по-разному в документе, который не разбирается как XML: ',
  ],
];

const keyProblems = [
  [/: missing key attribute (.+)$/, ': нет ключевого атрибута $1'],
  [/: missing key element (.+)$/, ': нет ключевого элемента $1'],
  [/: repeated key element (.+)$/, ': ключевой элемент $1 повторяется'],
  [/: key element (.+) must have a scalar value$/, ': ключевой элемент $1 должен содержать только текст'],
  [/: text identity requires scalar content$/, ': ключ по тексту требует узла только с текстом'],
];

const whole = new Map(reasons);

// reasonText: a conflict's reason as the interface says it; a text it does
// not know (the move reasons are Russian already) stays as it is.
export function reasonText(reason) {
  if (whole.has(reason)) {
    return whole.get(reason);
  }
  for (const [english, russian] of prefixed) {
    if (reason.startsWith(english)) {
      return russian + reason.slice(english.length);
    }
  }
  return reason;
}

// keyProblemText: a key check's message ("PATH: missing key element id").
export function keyProblemText(message) {
  for (const [pattern, russian] of keyProblems) {
    if (pattern.test(message)) {
      return message.replace(pattern, russian);
    }
  }
  return message;
}
