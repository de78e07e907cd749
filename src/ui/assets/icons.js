// The arrows and origin markers of the comparison, shared by the tree and
// the text view.
import { node } from './dom.js';

// arrow: a button with the arrow icon, labelled for screen readers and on
// hover.
export function arrow(direction, label, diagonal = false) {
  const button = node('button', 'take-arrow ' + direction);
  button.type = 'button';
  button.setAttribute('aria-label', label);
  button.title = label;
  button.append(arrowIcon(direction, diagonal));
  return button;
}

// arrowIcon: straight for replacing, diagonal for inserting beside.
export function arrowIcon(direction, diagonal) {
  const svg = document.createElementNS('http://www.w3.org/2000/svg', 'svg');
  svg.setAttribute('viewBox', '0 0 16 16');
  svg.setAttribute('aria-hidden', 'true');
  const path = document.createElementNS('http://www.w3.org/2000/svg', 'path');
  const shapes = {
    right: diagonal ? 'M3 3 L12 12 M12 5 V12 H5' : 'M2 8 H13 M8 3 L13 8 L8 13',
    left: diagonal ? 'M13 3 L4 12 M4 5 V12 H11' : 'M14 8 H3 M8 3 L3 8 L8 13',
  };
  path.setAttribute('d', shapes[direction]);
  svg.append(path);
  return svg;
}

// originMarkers: where a piece of the result came from, as [local, remote]
// flags.
export function originMarkers(origin) {
  const markers = node('span', 'origin-markers');
  if (origin && origin[0]) {
    const marker = node('span', 'origin local', '▶');
    marker.title = 'Из LOCAL — слева';
    marker.setAttribute('aria-label', 'Из LOCAL — слева');
    markers.append(marker);
  }
  if (origin && origin[1]) {
    const marker = node('span', 'origin remote', '◀');
    marker.title = 'Из REMOTE — справа';
    marker.setAttribute('aria-label', 'Из REMOTE — справа');
    markers.append(marker);
  }
  return markers;
}
