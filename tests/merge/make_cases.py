# Writes the merge fixtures of tests/merge/cases: each case is three versions
# of a document, the rules, and the exact result or the conflict list. The
# files are committed; run this again after changing a case here.
import os, shutil
root = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'cases')
shutil.rmtree(root, ignore_errors=True)

def rules(*rs, root='catalog', ns=None):
    nsattr = f' namespace="{ns}"' if ns else ''
    body = ''.join('    ' + r + '\n' for r in rs)
    return f'<?xml version="1.0" encoding="UTF-8"?>\n<tarnel version="2">\n  <profile root="{root}"{nsattr}>\n{body}  </profile>\n</tarnel>\n'

ITEM = '<rule selector="item" mode="attribute" order="significant"><field name="id"/></rule>'
ITEM_ADD = '<rule selector="item" mode="attribute" order="significant" allow-delete-add="true"><field name="id"/></rule>'
UNORDERED = '<rule selector="catalog" mode="name" order="insignificant"/>'
EMPTY = '<?xml version="1.0" encoding="UTF-8"?>\n<tarnel version="1"/>\n'

def enc(text, encoding):
    if encoding == 'utf-8': return text.encode('utf-8')
    if encoding == 'utf-8-bom': return b'\xef\xbb\xbf' + text.encode('utf-8')
    if encoding == 'utf-16le': return b'\xff\xfe' + text.encode('utf-16-le')
    if encoding == 'utf-16be': return b'\xfe\xff' + text.encode('utf-16-be')
    if encoding == 'windows-1251': return text.encode('cp1251')
    raise Exception(encoding)

DECL = {'utf-8': '<?xml version="1.0" encoding="UTF-8"?>\n', 'utf-8-bom': '<?xml version="1.0" encoding="UTF-8"?>\n',
        'utf-16le': '<?xml version="1.0" encoding="UTF-16"?>\n', 'utf-16be': '<?xml version="1.0" encoding="UTF-16"?>\n',
        'windows-1251': '<?xml version="1.0" encoding="windows-1251"?>\n'}

def case(name, base, local, remote, rules_text=None, expected=None, conflicts=None, encodings=('utf-8',)*3, decl=True):
    d = os.path.join(root, name)
    os.makedirs(d)
    texts = [base, local, remote]
    for side, text, e in zip(['base', 'local', 'remote'], texts, encodings):
        full = (DECL[e] if decl else '') + text
        open(os.path.join(d, side + '.xml'), 'wb').write(enc(full, e))
    open(os.path.join(d, 'rules.xml'), 'w').write(rules_text if rules_text is not None else rules(ITEM))
    if expected is not None:
        full = (DECL[encodings[1]] if decl else '') + expected
        open(os.path.join(d, 'expected.xml'), 'wb').write(enc(full, encodings[1]))
    else:
        open(os.path.join(d, 'conflicts.txt'), 'w').write(''.join(c + '\n' for c in conflicts))

B = '<catalog>\n  <item id="1" price="10">Чай</item>\n  <item id="2" price="20">Кофе</item>\n  <item id="3" price="30">Сок</item>\n</catalog>\n'

# --- clean merges
case('clean-identical', B, B, B, expected=B)
case('clean-remote-attribute', B, B.replace('price="20"', 'price="25"').replace('<catalog>', '<catalog >'),
     B.replace('price="10"', 'price="11"'),
     expected=B.replace('price="20"', 'price="25"').replace('<catalog>', '<catalog >').replace('price="10"', 'price="11"'))
case('clean-remote-text', B, B, B.replace('Сок', 'Морс'), expected=B.replace('Сок', 'Морс'))
case('clean-attribute-added-and-removed', B, B.replace(' price="30"', ''),
     B.replace('id="1" price="10"', 'id="1" price="10" new="yes" more="1"'),
     expected=B.replace(' price="30"', '').replace('id="1" price="10"', 'id="1" price="10" new="yes" more="1"'))
case('clean-additions-both-sides', B,
     B.replace('</catalog>', '  <item id="4" price="40">Вода</item>\n</catalog>'),
     B.replace('<catalog>\n', '<catalog>\n\t<item id="0" price="0">Лёд</item>\n'),
     expected=B.replace('</catalog>', '  <item id="4" price="40">Вода</item>\n</catalog>').replace('<catalog>\n', '<catalog>\n\t<item id="0" price="0">Лёд</item>\n'))
case('clean-addition-after-predecessor', B, B,
     B.replace('Кофе</item>\n', 'Кофе</item>\n  <item id="2a" price="22">Какао</item>\n'),
     expected=B.replace('Кофе</item>\n', 'Кофе</item>\n  <item id="2a" price="22">Какао</item>\n'))
case('clean-deletions', B, B.replace('  <item id="2" price="20">Кофе</item>\n', ''),
     B.replace('  <item id="3" price="30">Сок</item>\n', ''),
     expected=B.replace('  <item id="2" price="20">Кофе</item>\n', '').replace('  <item id="3" price="30">Сок</item>\n', ''))
R = B.split('\n')
reordered = '\n'.join([R[0], R[3], R[1], R[2]] + R[4:])
case('clean-local-reorder-remote-edit', B, reordered, B.replace('Чай', 'Чай зелёный'),
     expected=reordered.replace('Чай', 'Чай зелёный'))
case('clean-remote-reorder', B, B.replace('Кофе', 'Кофе!'), reordered, expected=reordered.replace('Кофе', 'Кофе!'))
rev = '\n'.join([R[0], R[3], R[2], R[1]] + R[4:])
case('clean-order-insignificant', B, reordered, rev.replace('</catalog>', '  <item id="9" price="9">Квас</item>\n</catalog>'),
     rules_text=rules(ITEM, UNORDERED),
     expected=reordered.replace('Чай</item>\n', 'Чай</item>\n  <item id="9" price="9">Квас</item>\n'))
case('clean-allow-delete-add', B, B, B.replace('id="2"', 'id="22"'), rules_text=rules(ITEM_ADD),
     expected=B.replace('id="2"', 'id="22"'))
case('clean-self-closing-parent', '<catalog>\n  <list/>\n</catalog>\n', '<catalog>\n  <list/>\n  <extra/>\n</catalog>\n',
     '<catalog>\n  <list>\n    <item id="1"/>\n    <item id="2"/>\n  </list>\n</catalog>\n',
     expected='<catalog>\n  <list>\n    <item id="1"/>\n    <item id="2"/></list>\n  <extra/>\n</catalog>\n')
case('clean-same-change-both', B, B.replace('Чай', 'Мате'), B.replace('Чай', 'Мате'), expected=B.replace('Чай', 'Мате'))
case('clean-same-addition-both', B, B.replace('</catalog>', '  <item id="4">Вода</item>\n</catalog>'),
     B.replace('</catalog>', '  <item id="4">Вода</item>\n</catalog>'),
     expected=B.replace('</catalog>', '  <item id="4">Вода</item>\n</catalog>'))
case('clean-mixed-content-from-remote', '<catalog>\n  <note>См. <b>раздел</b> 1</note>\n</catalog>\n',
     '<catalog>\n  <note>См. <b>раздел</b> 1</note>\n  <x/>\n</catalog>\n',
     '<catalog>\n  <note>См. <b>раздел</b> 2 <!-- правка --></note>\n</catalog>\n',
     expected='<catalog>\n  <note>См. <b>раздел</b> 2 <!-- правка --></note>\n  <x/>\n</catalog>\n')
case('clean-learned-rule', '<catalog>\n  <entry key="a">1</entry>\n  <entry key="b">2</entry>\n</catalog>\n',
     '<catalog>\n  <entry key="a">1</entry>\n  <entry key="b">2</entry>\n  <entry key="c">3</entry>\n</catalog>\n',
     '<catalog>\n  <entry key="a">один</entry>\n  <entry key="b">2</entry>\n</catalog>\n', rules_text=EMPTY,
     expected='<catalog>\n  <entry key="a">один</entry>\n  <entry key="b">2</entry>\n  <entry key="c">3</entry>\n</catalog>\n')
NS = '<c:catalog xmlns:c="urn:cat" xmlns="urn:default">\n  <item id="1"/>\n  <c:group><item id="2"/></c:group>\n</c:catalog>\n'
case('clean-namespaces', NS, NS.replace('<item id="1"/>', '<item id="1" a="b"/>'),
     NS.replace('<item id="2"/>', '<item id="2"/><item id="3"/>'),
     rules_text=rules('<rule selector="{urn:default}item" mode="attribute" order="significant"><field name="id"/></rule>', root='catalog', ns='urn:cat'),
     expected=NS.replace('<item id="1"/>', '<item id="1" a="b"/>').replace('<item id="2"/>', '<item id="2"/><item id="3"/>'))
case('clean-deep-nesting', '<catalog><item id="1"><item id="a"><item id="x">1</item></item></item></catalog>\n',
     '<catalog><item id="1"><item id="a"><item id="x">2</item></item></item></catalog>\n',
     '<catalog><item id="1" v="r"><item id="a"><item id="x">1</item><item id="y"/></item></item></catalog>\n',
     expected='<catalog><item id="1" v="r"><item id="a"><item id="x">2</item><item id="y"/></item></item></catalog>\n')

# --- encodings: the result is written as local is
E = B.replace('Чай', 'Чай №1')
for name, encs in [('clean-utf16le-local', ('utf-8', 'utf-16le', 'windows-1251')),
                   ('clean-utf16be-local', ('utf-16le', 'utf-16be', 'utf-8')),
                   ('clean-windows1251-local', ('utf-16be', 'windows-1251', 'utf-8-bom')),
                   ('clean-utf8-bom-local', ('windows-1251', 'utf-8-bom', 'utf-16le'))]:
    case(name, B, B.replace('</catalog>', '  <item id="4">Вода</item>\n</catalog>'), E,
         expected=E.replace('</catalog>', '  <item id="4">Вода</item>\n</catalog>'), encodings=encs)
case('conflict-text-utf16le', B, B.replace('Чай', 'Чай 1'), B.replace('Чай', 'Чай 2'),
     conflicts=['/{}catalog/{}item: text, CDATA or mixed content changed differently'],
     encodings=('utf-16le', 'utf-16le', 'utf-16le'))
case('conflict-attribute-windows1251', B, B.replace('price="10"', 'price="12"'), B.replace('price="10"', 'price="13"'),
     conflicts=['/{}catalog/{}item: attribute changed differently: {}price'],
     encodings=('windows-1251',) * 3)

# --- every conflict reason reachable from documents
case('conflict-root-elements-differ', B, B, B.replace('catalog>', 'list>'),
     conflicts=['/: root elements differ'])
case('conflict-missing-rule', '<catalog>\n  <item/>\n  <item/>\n</catalog>\n', '<catalog>\n  <item/>\n  <item/>\n</catalog>\n',
     '<catalog>\n  <item/>\n  <item/>\n  <item/>\n</catalog>\n', rules_text=EMPTY,
     conflicts=['/{}catalog/{}item: Не удалось автоматически подобрать однозначное правило'])
case('conflict-bound-rule-duplicate-keys', B, B, B.replace('id="3"', 'id="1"'),
     rules_text=rules('<rule path="/{}catalog/{}item" mode="attribute" order="significant"><field name="id"/></rule>'),
     conflicts=['/{}catalog/{}item: значения ключа повторяются среди соседних узлов'])
case('conflict-attribute-changed', B, B.replace('price="20"', 'price="21"'), B.replace('price="20"', 'price="22"'),
     conflicts=['/{}catalog/{}item: attribute changed differently: {}price'])
case('conflict-namespace-declaration', '<catalog xmlns:p="urn:1">\n  <item id="1"/>\n</catalog>\n',
     '<catalog xmlns:p="urn:1">\n  <item id="1"/>\n</catalog>\n', '<catalog xmlns:p="urn:2">\n  <item id="1"/>\n</catalog>\n',
     conflicts=['/{}catalog: namespace declaration changed; manual resolution required'])
case('conflict-text', B, B.replace('Кофе', 'Кофе 1'), B.replace('Кофе', 'Кофе 2'),
     conflicts=['/{}catalog/{}item: text, CDATA or mixed content changed differently'])
case('conflict-prolog', B, B, '<!-- remote -->\n' + B, decl=True,
     conflicts=['/{}catalog: different XML prolog/epilog; manual resolution required'])
case('conflict-namespace-context', '<catalog xmlns:p="urn:1">\n  <item id="1"/>\n</catalog>\n',
     '<catalog xmlns:p="urn:2">\n  <item id="1"/>\n</catalog>\n',
     '<catalog xmlns:p="urn:1">\n  <item id="1"/>\n  <p:extra/>\n</catalog>\n',
     conflicts=['/{}catalog: namespace context changed in transferred XML; manual resolution required'])
case('conflict-identity-change', B, B, B.replace('id="2"', 'id="22"'),
     conflicts=['/{}catalog: possible identity change; explicit correspondence required: {}item'])
case('conflict-local-deletion', B, B.replace('  <item id="2" price="20">Кофе</item>\n', ''), B.replace('Кофе', 'Кофе!'),
     conflicts=['/{}catalog/{}item: local deletion conflicts with remote edit'])
case('conflict-remote-deletion', B, B.replace('Кофе', 'Кофе!'), B.replace('  <item id="2" price="20">Кофе</item>\n', ''),
     conflicts=['/{}catalog/{}item: remote deletion conflicts with local edit'])
case('conflict-different-additions', B, B.replace('</catalog>', '  <item id="4">Вода</item>\n</catalog>'),
     B.replace('</catalog>', '  <item id="4">Минералка</item>\n</catalog>'),
     conflicts=['/{}catalog/{}item: different additions share an identity'])
case('conflict-child-order', B, reordered, rev, conflicts=['/{}catalog: incompatible child order'])
case('conflict-shared-addition-position', B,
     B.replace('</catalog>', '  <item id="x"/>\n  <item id="y"/>\n</catalog>'),
     B.replace('</catalog>', '  <item id="y"/>\n  <item id="x"/>\n</catalog>'),
     conflicts=['/{}catalog: incompatible position of a shared addition'])
case('conflict-move', '<catalog>\n  <a><entry id="7"/></a>\n  <b/>\n</catalog>\n',
     '<catalog>\n  <a/>\n  <b><entry id="7"/></b>\n</catalog>\n', '<catalog>\n  <a><entry id="7"/></a>\n  <b/>\n</catalog>\n',
     conflicts=['/{}catalog: Перемещение между родителями: {}entry[id="7"]'])
case('conflict-several', B, B.replace('price="10"', 'price="1"').replace('Сок', 'Сок 1'),
     B.replace('price="10"', 'price="2"').replace('Сок', 'Сок 2').replace('  <item id="2" price="20">Кофе</item>\n', ''),
     conflicts=['/{}catalog/{}item: attribute changed differently: {}price',
                '/{}catalog/{}item: text, CDATA or mixed content changed differently'])
print(len(os.listdir(root)))
