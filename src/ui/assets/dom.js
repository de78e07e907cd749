// Small helpers for building the pages' elements without markup strings.

export function $(id) {
  return document.getElementById(id);
}

// An element with a class (or none), and children: nodes or texts.
export function node(tag, className, ...children) {
  const element = document.createElement(tag);
  if (className) {
    element.className = className;
  }
  element.append(...children.filter((child) => child !== null && child !== undefined));
  return element;
}
