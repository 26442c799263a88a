#!/usr/bin/python3
"""Writes the seed corpora of the fuzz targets into fuzz/corpus/<target>/.
The tables come from `vgdbf create-archive` of a built tree (argument: the
build's bin folder); everything else is made here."""
import os, struct, subprocess, sys, tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def put(target, name, data):
    folder = os.path.join(HERE, 'corpus', target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), 'wb') as f:
        f.write(data if isinstance(data, bytes) else data.encode())


def piece(data):
    data = data if isinstance(data, bytes) else data.encode()
    return bytes([len(data)]) + data


def crc(data):
    reg = 0xFFFF
    for b in data:
        reg ^= b
        for _ in range(8):
            reg = (reg >> 1) ^ 0x8408 if reg & 1 else reg >> 1
    reg ^= 0xFFFF
    return bytes([reg & 0xFF, reg >> 8])


def request(dest, src, command, data=b''):
    body = bytes([dest, src, len(data), command]) + data
    return body + crc(body)


def reply(body):
    head = bytes([0xF0, 0x05, len(body) - 1]) + body
    return head + crc(head)


# link_reply: mode (bit 0 echo, bit 1 second meter family, bits 2.. what is sent), then pieces
ext = request(5, 240, 0x0E, b'\x11')
put('link_reply', 'external-echo', bytes([1]) + piece(ext) + piece(ext + reply(b'1049\x00')))
put('link_reply', 'external-no-echo', bytes([0]) + piece(ext) + piece(reply(b'\x01\x02\x03\x04')))
put('link_reply', 'external-noise-split', bytes([1]) + piece(ext) + piece(b'\x00\x7f' + ext[:3]) + piece(ext[3:] + b'\xaa')
    + piece(reply(b'OK\x00')[:4]) + piece(reply(b'OK\x00')[4:]))
bad = bytearray(reply(b'ABCD')); bad[-1] ^= 0xFF
put('link_reply', 'external-corrupt', bytes([1]) + piece(ext) + piece(ext + bytes(bad)) + piece(ext + reply(b'ABCD')))
cond = request(5, 240, 0x01)
put('link_reply', 'condition', bytes([(2 << 2) | 1]) + piece(cond + reply(b'Norma\x00')))
pw = request(5, 240, 0x80, b'\x00\x00\x00\x00')
put('link_reply', 'password', bytes([(1 << 2) | 1]) + piece(pw + reply(b'\xff')))
put('link_reply', 'serial-r38', bytes([(4 << 2) | 3]) + piece(request(5, 240, 0x0C, b'\x00') + reply(b'\x19\x04\x00\x00')))
put('link_reply', 'modem', bytes([5 << 2]) + piece('AT\r\r\nOK\r\n') + piece('CONNECT 9600\r\n') + piece('NO CARRIER\r\n'))

put('tcp_endpoint', 'ipv4', 'tcp://127.0.0.1:4001')
put('tcp_endpoint', 'ipv6-no-echo', 'tcp://[::1]:4001?echo=0')
put('tcp_endpoint', 'name', 'TCP://converter.local:502?echo=1')
put('tcp_endpoint', 'no-port', 'tcp://host:')

put('report_period', 'month', piece('01.01.2024') + piece('00:00:00') + piece('31.01.2024') + piece('23:59:59'))
put('report_period', 'blanks', piece(' 1/ 2/2023') + piece(' 0- 0- 0') + piece('28.02.2023') + piece('12:30:00'))
put('report_period', 'reversed', piece('31.12.2030') + piece('00:00:00') + piece('01.01.1990') + piece('99:99:99'))

put('profile_text', 'settings', piece('Publish') + piece('MqttPassword') + piece('secret') +
    b'[Ports]\r\nCOM1=/dev/ttyUSB0\r\n; a comment\r\n[Publish]\r\nMqttHost=localhost\r\nMqttPassword=old\r\n')
put('profile_text', 'register', piece('1049') + piece('DeviseTipe') + piece('1') +
    b'\xef\xbb\xbfkey=before\n[1049]\nName=\xcf\xee\xf2\xf0\xe5\xe1\xe8\xf2\xe5\xeb\xfc\n[1049]\nName=dup\nstray line\n')

rows = b'vg/1049/H\t{"TIME":1}\nvg/1049/H\t{"TIME":2}\nvg/1049/D\t{"TIME":3}\n'
put('publish_queue', 'rows', bytes([10, 1]) + struct.pack('<I', 0) + rows)
put('publish_queue', 'head-after-first', bytes([2, 0]) + struct.pack('<I', 24) + rows + b'vg/1049/M\t{"TI')
put('publish_queue', 'no-head-broken-line', bytes([5, 3]) + struct.pack('<I', 0xFFFFFFFF) + b'garbage\n' + rows)

# number_text: layout (0 N(20,10), 1 N(11,0), else the width with a decimals byte), then the column's text
for name, layout, text in [('float', b'\x00', '       70.1250000000'), ('float-zero', b'\x00', '        0.0000000000'),
                           ('float-negative', b'\x00', '       -0.5000000000'), ('float-nine-digits', b'\x00', '123456789.1229999959'),
                           ('float-no-integer', b'\x00', '         .5000000000'), ('float-gap', b'\x00', '      1 2.0000000000'),
                           ('float-exponent', b'\x00', '-1.5000000000000E+25'), ('float-blank', b'\x00', ' ' * 20),
                           ('int', b'\x01', '  602535138'), ('int-min', b'\x01', '-2147483648'), ('int-ten-digits', b'\x01', ' 4294967295'),
                           ('int-stars', b'\x01', '***********'), ('n16-0', bytes([16, 0]), '9007199254740993'),
                           ('n19-8', bytes([19, 8]), '      12.12345678'), ('n25-8', bytes([25, 8]), '9999999999999999.99999999'),
                           ('float-comma', b'\x00', '       70,1250000000'), ('float-past-exact', b'\x00', '   900719.9254740993'),
                           ('float-digit-in-decimals', b'\x00', '       70.12500:0000'), ('int-gap', b'\x01', '  6025 5138'),
                           ('int-blank', b'\x01', ' ' * 11), ('int-nul', b'\x01', '\x00 602535138')]:
    put('number_text', name, layout + text.encode())

def with_rows(dbf, count):
    """The table with `count` rows of numbers and texts appended (its index left as it was)."""
    header_length, record_length = struct.unpack('<HH', dbf[8:12])
    fields, at = [], 32
    while dbf[at] != 0x0D:
        fields.append((chr(dbf[at + 11]), dbf[at + 16]))
        at += 32
    rows = b''
    for i in range(count):
        row = b' '
        for kind, width in fields:
            text = str(602532000 + 3600 * i) if kind == 'N' else 'Row%d' % i
            row += text[:width].rjust(width).encode() if kind == 'N' else text[:width].ljust(width).encode()
        assert len(row) == record_length
        rows += row
    return dbf[:4] + struct.pack('<I', count) + dbf[8:header_length] + rows + b'\x1a'


# dbf_read: mode (bit 0 append, bit 1 check), the table's length, the table, the index
if len(sys.argv) > 1:
    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run([os.path.join(sys.argv[1], 'vgdbf'), 'create-archive', tmp, '1049'], check=True,
                       stdout=subprocess.DEVNULL)
        for suffix in 'CHDM':
            with open(os.path.join(tmp, '1049%s.dbf' % suffix), 'rb') as f:
                dbf = f.read()
            with open(os.path.join(tmp, '1049%s.cdx' % suffix), 'rb') as f:
                cdx = f.read()
            rows = with_rows(dbf, 3)
            for mode in (0, 1, 2):
                put('dbf_read', 'archive-%s-%d' % (suffix, mode), bytes([mode]) + struct.pack('<I', len(dbf)) + dbf + cdx)
                put('dbf_read', 'rows-%s-%d' % (suffix, mode), bytes([mode]) + struct.pack('<I', len(rows)) + rows + cdx)
