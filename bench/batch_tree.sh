# Sourced by the batch benchmarks: fills $work/in with $files copies of
# $source_image in four folders (the walk descends into subfolders as a real
# tree would). Without a source image, a fingerprint-like 800 x 750 picture is
# drawn with ImageMagick: ridges whose direction turns slowly, with noise.
if [ -z "$source_image" ]; then
  source_image=$work/ridges.pgm
  /usr/bin/convert -size 800x750 xc: -fx \
    '0.5+0.4*sin((i*cos(j/190)+j*sin(i/230))/2.6)' \
    -attenuate 0.3 +noise Gaussian -depth 8 -colorspace Gray "$source_image"
fi
for ((i = 0; i < files; i++)); do
  d=$work/in/part$((i % 4))
  mkdir -p "$d"
  cp "$source_image" "$d/card$i.pgm"
done
