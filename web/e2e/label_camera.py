"""A relay label photographed for the scanning walk.

    python3 label_camera.py OUT_DIR

Draws, with Debian's zint, the Code 128 barcode of a relay (symbol, maker,
series) and the six-digit date code of its carton, lays them on a label in a
1280x720 scene written as label.y4m (one 4:2:0 frame that Chromium's fake
camera plays in a loop), and the photo of another relay's label as
other-label.png.
"""

import subprocess
import sys
from pathlib import Path

from PIL import Image, ImageDraw

RELAY_CODE = "12345678ANSAB12345"
OTHER_RELAY_CODE = "87654321SIEMC54321"
CARTON_CODE = "300424"
WIDTH, HEIGHT = 1280, 720


def barcode(data: str, out: Path) -> Image.Image:
    subprocess.run(["zint", "--barcode=CODE128", "--scale=1.5", "--height=22", "--whitesp=10", "--vwhitesp=4", "--notext", f"--data={data}", f"--output={out}"], check=True)
    return Image.open(out).convert("RGB")


def scene(folder: Path) -> Image.Image:
    relay = barcode(RELAY_CODE, folder / "relay.png")
    carton = barcode(CARTON_CODE, folder / "carton.png")
    image = Image.new("RGB", (WIDTH, HEIGHT), (92, 104, 112))
    draw = ImageDraw.Draw(image)
    label = (200, 110, 1080, 610)
    draw.rectangle(label, fill=(250, 250, 246), outline=(40, 40, 40), width=3)
    draw.text((240, 130), "RELAIS NS1 - 12.5   ANSA   B 12345", fill=(20, 20, 20))
    image.paste(relay, ((WIDTH - relay.width) // 2, 170))
    draw.text((240, 400), "Reception", fill=(20, 20, 20))
    image.paste(carton, ((WIDTH - carton.width) // 2, 430))
    return image


def write_y4m(image: Image.Image, out: Path) -> None:
    y, cb, cr = image.convert("YCbCr").split()
    half = (image.width // 2, image.height // 2)
    planes = y.tobytes() + cb.resize(half, Image.BILINEAR).tobytes() + cr.resize(half, Image.BILINEAR).tobytes()
    with out.open("wb") as file:
        file.write(f"YUV4MPEG2 W{image.width} H{image.height} F10:1 Ip A1:1 C420jpeg\n".encode("ascii"))
        file.write(b"FRAME\n" + planes)


def main() -> None:
    folder = Path(sys.argv[1])
    folder.mkdir(parents=True, exist_ok=True)
    image = scene(folder)
    write_y4m(image, folder / "label.y4m")
    other = Image.new("RGB", (900, 400), (250, 250, 246))
    other.paste(barcode(OTHER_RELAY_CODE, folder / "other.png"), (120, 140))
    other.save(folder / "other-label.png")


if __name__ == "__main__":
    main()
