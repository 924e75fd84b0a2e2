-- Wireshark dissector for Portolan's pcapng exports: one packet a logged row, its direction in
-- the packet's flags, under the first user link type (LINKTYPE_USER0, DLT 147).
--
-- A frame is cut as the log cuts it: two start bytes, the length byte (the bytes after it, modulo
-- 256), the order byte, the data and, when the length byte counts at least two bytes, the CRC:
-- CRC-16/MODBUS of the bytes from the order byte to the CRC, low byte first. A row whose length
-- byte does not fit its size is shown as data that was not framed.
--
-- Load it for one run:   tshark -X lua_script:tools/wireshark/portolan.lua -r log.pcapng
--                        wireshark -X lua_script:tools/wireshark/portolan.lua log.pcapng
-- or copy it to ~/.local/lib/wireshark/plugins/ to load it always.

local portolan = Proto("portolan", "Portolan serial frame")

local f = portolan.fields
f.start = ProtoField.uint16("portolan.start", "Start bytes", base.HEX)
f.length = ProtoField.uint8("portolan.length", "Length", base.DEC)
f.order = ProtoField.uint8("portolan.order", "Order", base.HEX)
f.data = ProtoField.bytes("portolan.data", "Data", base.SPACE)
f.crc = ProtoField.uint16("portolan.crc", "CRC", base.HEX)
f.crc_expected = ProtoField.uint16("portolan.crc.expected", "CRC expected", base.HEX)
f.crc_status = ProtoField.string("portolan.crc.status", "CRC check")
f.trailing = ProtoField.bytes("portolan.trailing", "Trailing bytes", base.SPACE)
f.unframed = ProtoField.bytes("portolan.unframed", "Unframed data", base.SPACE)

local crc_bad = ProtoExpert.new("portolan.crc.bad", "CRC does not match the payload",
                                expert.group.CHECKSUM, expert.severity.ERROR)
portolan.experts = { crc_bad }

local function crc16(tvb, from, count)
    local crc = 0xFFFF
    for i = from, from + count - 1 do
        crc = bit.bxor(crc, tvb(i, 1):uint())
        for _ = 1, 8 do
            if bit.band(crc, 1) ~= 0 then
                crc = bit.bxor(bit.rshift(crc, 1), 0xA001)
            else
                crc = bit.rshift(crc, 1)
            end
        end
    end
    return crc
end

function portolan.dissector(tvb, pinfo, tree)
    pinfo.cols.protocol = "Portolan"
    local size = tvb:len()
    local root = tree:add(portolan, tvb(), "Portolan serial frame")
    if size < 4 then
        root:add(f.unframed, tvb())
        pinfo.cols.info = "unframed data"
        return size
    end
    local length = tvb(2, 1):uint()
    local frame = length + 3
    -- A payload past 255 bytes wraps the length byte: whole turns of 256 still fit.
    while frame + 256 <= size do
        frame = frame + 256
    end
    if frame > size then
        root:add(f.unframed, tvb())
        pinfo.cols.info = "unframed data"
        return size
    end
    root:add(f.start, tvb(0, 2))
    root:add(f.length, tvb(2, 1))
    root:add(f.order, tvb(3, 1))
    local info = string.format("order 0x%02X", tvb(3, 1):uint())
    if length >= 2 and frame >= 6 then
        if frame > 6 then
            root:add(f.data, tvb(4, frame - 6))
        end
        local carried = tvb(frame - 2, 2):le_uint()
        local expected = crc16(tvb, 3, frame - 5)
        local item = root:add_le(f.crc, tvb(frame - 2, 2))
        root:add(f.crc_expected, expected):set_generated()
        if carried == expected then
            root:add(f.crc_status, "good"):set_generated()
            info = info .. ", CRC good"
        else
            root:add(f.crc_status, "bad"):set_generated()
            item:add_proto_expert_info(crc_bad)
            info = info .. ", CRC bad"
        end
    elseif frame > 4 then
        root:add(f.data, tvb(4, frame - 4))
    end
    if frame < size then
        root:add(f.trailing, tvb(frame, size - frame))
    end
    pinfo.cols.info = info
    return size
end

DissectorTable.get("wtap_encap"):add(wtap.USER0, portolan)
